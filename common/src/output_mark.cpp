/*
 * Records on an open file, in an extended attribute, which boot it was made in and when, and reads
 * that record back. Writing goes from the boot id and the monotonic clock through one text form
 * into the attribute; reading fetches the value and takes it apart, with the same boot id check on
 * both ways. Two times can be compared only when their boot ids are equal, since the monotonic
 * clock starts anew with each boot. Failures come back as false or nothing, without a reason.
 */
#include "common/output_mark.hpp"

#include "common/unique_fd.hpp"

#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <fcntl.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace tavrel {

namespace {

// A boot id as the kernel writes it is 36 characters; anything much longer is not one.
constexpr std::size_t kMaxBootIdLength = 64;
// Room for a boot id, a space and the digits of a 64-bit number.
constexpr std::size_t kMaxMarkLength = 128;

// Lower-case hex digits and hyphens only. As no space can pass, the first space in a mark's text
// surely ends the boot id.
bool is_boot_id(std::string_view text) {
    if (text.empty() || text.size() > kMaxBootIdLength) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
    return true;
}

std::optional<std::string> read_boot_id() {
    const UniqueFd fd(::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
    if (!fd.is_open()) return std::nullopt;
    // One byte more than the longest id accepted: a longer text fills all 65 bytes and is refused,
    // rather than being cut to a length that would pass.
    char buffer[kMaxBootIdLength + 1];
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count <= 0) return std::nullopt;
    std::string_view text(buffer, static_cast<std::size_t>(count));
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (!is_boot_id(text)) return std::nullopt;
    return std::string(text);
}

}  // namespace

std::optional<OutputMark> output_mark_now() {
    std::optional<std::string> boot_id = read_boot_id();
    timespec now {};
    // The test for negative seconds comes before the cast to unsigned below, which would turn them
    // into a huge number. As an example, 12 s and 5 ns give 12000000005.
    if (!boot_id || ::clock_gettime(CLOCK_MONOTONIC, &now) != 0 || now.tv_sec < 0) return std::nullopt;
    return OutputMark{std::move(*boot_id), static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000 +
                                               static_cast<std::uint64_t>(now.tv_nsec)};
}

std::string output_mark_text(const OutputMark& mark) {
    return mark.boot_id + " " + std::to_string(mark.monotonic_nanoseconds);
}

std::optional<OutputMark> parse_output_mark(std::string_view text) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos || !is_boot_id(text.substr(0, space))) return std::nullopt;
    const std::string_view number = text.substr(space + 1);
    // Digits only, so a sign, a second space or a trailing newline makes the whole text invalid.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    OutputMark mark{std::string(text.substr(0, space)), 0};
    const auto [end, failed] = std::from_chars(number.data(), number.data() + number.size(), mark.monotonic_nanoseconds);
    // A number past 64 bits, such as 18446744073709551616, is all digits and is refused only here.
    if (failed != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return mark;
}

bool mark_as_output(int fd) noexcept {
    const int saved_errno = errno;
    // Puts errno back on each way out, the catch included; the result is already computed when the
    // destructor runs.
    const struct ErrnoKept {
        int value;
        ~ErrnoKept() { errno = value; }
    } kept{saved_errno};
    try {
        const std::optional<OutputMark> now = output_mark_now();
        if (!now) return false;
        const std::string text = output_mark_text(*now);
        return ::fsetxattr(fd, kOutputMarkAttribute, text.data(), text.size(), 0) == 0;
    } catch (...) {
        return false;
    }
}

bool output_mark_requested() noexcept {
    const char* value = std::getenv(kMarkOutputVariable);
    return value != nullptr && std::string_view(value) == "1";
}

void remove_output_mark(int fd) noexcept {
    const int saved_errno = errno;
    (void)::fremovexattr(fd, kOutputMarkAttribute);
    errno = saved_errno;
}

std::optional<OutputMark> read_output_mark(int fd) {
    char buffer[kMaxMarkLength];
    // A value larger than the buffer makes the call fail instead of being cut short, so it reads
    // as no mark.
    const ssize_t count = ::fgetxattr(fd, kOutputMarkAttribute, buffer, sizeof buffer);
    if (count <= 0) return std::nullopt;
    return parse_output_mark(std::string_view(buffer, static_cast<std::size_t>(count)));
}

}  // namespace tavrel
