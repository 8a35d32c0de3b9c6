#include "app/async_runtime.hpp"

namespace tavrel::desktop {

namespace {

// Tasks only take inputs and answer; bodies block for as long as a dialog, an import or a batch
// lasts, so the pool leaves room for several of them at once.
constexpr std::size_t worker_threads = 2;
constexpr std::size_t blocking_threads = 16;

}  // namespace

AsyncRuntime::AsyncRuntime() : workers_(worker_threads), blocking_(blocking_threads) {}

AsyncRuntime& AsyncRuntime::instance() {
    static AsyncRuntime* runtime = new AsyncRuntime();
    return *runtime;
}

}  // namespace tavrel::desktop
