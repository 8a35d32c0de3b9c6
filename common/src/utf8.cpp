/*
 * Checks, repairs, trims and counts UTF-8 text. One decoder does the work for validation, lossy
 * conversion and trimming: it reads a single sequence and reports its length, its code point and,
 * on failure, how many bytes to skip. Counting looks at lead bytes alone and does not validate.
 */
#include "common/utf8.hpp"

#include <cstdint>

namespace tavrel {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is invalid; on
// failure `consumed` is the length of the maximal invalid subpart (at least 1).
std::size_t decode(std::string_view text, std::size_t i, char32_t& code_point, std::size_t& consumed) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    consumed = 1;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    std::size_t length;
    // Bounds for the next byte. Only the second byte of a sequence may have narrower ones, set
    // below by its lead; the loop then returns to the full range.
    std::uint8_t low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        // A lower second byte would encode a value below U+0800, which fits in two bytes.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        // Keeps the value at or below U+10FFFF.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size()) return 0;
        const std::uint8_t next = byte(i + k);
        if (next < low || next > high) return 0;
        low = 0x80;
        high = 0xBF;
        // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
        code_point = (code_point << 6) | (next & 0x3F);
        // Counts only the bytes accepted so far. For E2 82 41 it ends at 2, so the caller resumes
        // at 41 and the letter "A" is kept.
        consumed = k + 1;
    }
    return length;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t code_point;
        std::size_t consumed;
        const std::size_t length = decode(bytes, i, code_point, consumed);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string to_text_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t code_point;
        std::size_t consumed;
        const std::size_t length = decode(bytes, i, code_point, consumed);
        if (length == 0) {
            // U+FFFD takes three bytes and may replace a single one, so the text can outgrow the
            // reserved size.
            text += "\xEF\xBF\xBD";
            i += consumed;
        } else {
            text.append(bytes.substr(i, length));
            i += length;
        }
    }
    return text;
}

std::string trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Forward: drop white space from the front.
    while (begin < end) {
        char32_t code_point;
        std::size_t consumed;
        const std::size_t length = decode(text, begin, code_point, consumed);
        if (length == 0 || !is_white_space(code_point)) break;
        begin += length;
    }
    // Backward: find the start of the last character and test it.
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        char32_t code_point;
        std::size_t consumed;
        const std::size_t length = decode(text, start, code_point, consumed);
        // The sequence has to reach exactly to the end. A stray continuation byte after a complete
        // character makes the lengths differ, and trimming stops there.
        if (length != end - start || !is_white_space(code_point)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::size_t count_scalar_values(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Continuation bytes have the form 10xxxxxx; each other byte starts a character, so "é"
        // (C3 A9) counts once.
        if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace tavrel
