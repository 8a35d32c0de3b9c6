#include "platform/unique_id.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <unistd.h>

namespace tavrel::desktop::platform {

std::string unique_id() {
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t sequence = counter.fetch_add(1);
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
    const std::uint64_t nanoseconds = ticks > 0 ? static_cast<std::uint64_t>(ticks) * 100 : 0;
    return std::to_string(::getpid()) + "-" + std::to_string(nanoseconds) + "-" + std::to_string(sequence);
}

}  // namespace tavrel::desktop::platform
