#pragma once
// The async runtime: command tasks run on a few worker threads, command bodies on a blocking pool.
#include <optional>
#include <type_traits>
#include <utility>

#include <asio.hpp>

namespace tavrel::desktop {

class AsyncRuntime {
public:
    // The process-wide runtime; it is never destroyed, so a body still running at exit is no hazard.
    static AsyncRuntime& instance();

    asio::thread_pool::executor_type workers() { return workers_.get_executor(); }
    asio::thread_pool::executor_type blocking() { return blocking_.get_executor(); }

private:
    AsyncRuntime();
    asio::thread_pool workers_;
    asio::thread_pool blocking_;
};

// Runs body on the blocking pool; the awaiting task is suspended meanwhile and resumes on its own
// executor. An exception thrown by the body is rethrown to the awaiting task.
template <class Body>
asio::awaitable<std::invoke_result_t<Body&>> run_blocking(Body body) {
    using Value = std::invoke_result_t<Body&>;
    // co_spawn hands back a default value beside an exception, so the value travels in an optional.
    // The function is a named local: GCC 12 destroys a temporary argument inside co_await twice.
    auto run = [body = std::move(body)]() mutable -> asio::awaitable<std::optional<Value>> { co_return body(); };
    auto spawned = asio::co_spawn(AsyncRuntime::instance().blocking(), std::move(run), asio::use_awaitable);
    std::optional<Value> value = co_await std::move(spawned);
    co_return std::move(*value);
}

}  // namespace tavrel::desktop
