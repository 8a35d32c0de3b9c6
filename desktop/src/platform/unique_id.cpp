/*
 * Writes and reads ids of three decimal fields joined by dashes. The atomic counter alone keeps
 * ids of one process apart, even when the clock repeats or steps back.
 */
#include "platform/unique_id.hpp"

#include <atomic>
#include <charconv>
#include <chrono>
#include <unistd.h>

namespace tavrel::desktop::platform {

namespace {

// `text` as a decimal number: digits only, at least one, and small enough.
bool read_number(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
    // The digit check comes first because from_chars stops at a stray character and still
    // succeeds, reading "12x" as 12. A value beyond 64 bits gives an error and so false.
    return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc{};
}

}  // namespace

std::string unique_id() {
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t sequence = counter.fetch_add(1);
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Cut to whole steps of 100: 1234567 becomes 12345 ticks and then 1234500. A clock set before
    // 1970 gives 0.
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
    const std::uint64_t nanoseconds = ticks > 0 ? static_cast<std::uint64_t>(ticks) * 100 : 0;
    return std::to_string(::getpid()) + "-" + std::to_string(nanoseconds) + "-" + std::to_string(sequence);
}

// In "12-3400-5" the dashes are at 2 and 7, giving pid 12 and time 3400. The last field must be a
// number but is not returned; a third dash would land in it and fail the digit check.
std::optional<UniqueIdOrigin> unique_id_origin(std::string_view id) {
    const std::size_t first = id.find('-');
    const std::size_t second = first == std::string_view::npos ? first : id.find('-', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    UniqueIdOrigin origin;
    std::uint64_t counter = 0;
    if (!read_number(id.substr(0, first), origin.pid) ||
        !read_number(id.substr(first + 1, second - first - 1), origin.unix_nanoseconds) ||
        !read_number(id.substr(second + 1), counter))
        return std::nullopt;
    return origin;
}

}  // namespace tavrel::desktop::platform
