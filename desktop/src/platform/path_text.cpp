/*
 * Turns a path's bytes into valid UTF-8 in one pass: well_formed_prefix measures the next piece,
 * and path_text copies it or puts one U+FFFD in its place. Different malformed names can give the
 * same text, so the result cannot be relied on to find the file again.
 */
#include "platform/path_text.hpp"

#include <cstdint>
#include <string_view>

namespace tavrel::desktop::platform {

namespace {

// Bytes of the sequence at the start of s that are well formed (Unicode table 3-7); `complete`
// tells whether they make a whole character. At least 1.
std::size_t well_formed_prefix(std::string_view s, bool& complete) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(0);
    complete = lead < 0x80;
    if (complete) return 1;
    std::size_t length = 0;
    // Only the second byte has narrower limits: they shut out overlong forms after E0 and F0,
    // surrogates after ED and values above U+10FFFF after F4.
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    std::size_t i = 1;
    for (; i < length && i < s.size(); ++i) {
        const std::uint8_t b = byte(i);
        const std::uint8_t lo = i == 1 ? low : 0x80;
        const std::uint8_t hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) break;
    }
    // For E2 82 41 the loop stops at 41 and returns 2, incomplete; the 41 then starts the next
    // piece as an ordinary "A".
    complete = i == length;
    return i;
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
    std::string_view bytes = path.native();
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        bool complete = false;
        const std::size_t length = well_formed_prefix(bytes, complete);
        if (complete) {
            text.append(bytes.substr(0, length));
        } else {
            text += "\xEF\xBF\xBD";
        }
        bytes.remove_prefix(length);
    }
    return text;
}

}  // namespace tavrel::desktop::platform
