#pragma once
// UTF-8 text: validation, lossy conversion of bytes to text, trimming and counting.
// What both programs turn into text goes through here: command-line arguments, file
// names, engine output, sample-entry types.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string to_text_lossy(std::string_view bytes);

// Removes leading and trailing characters with the Unicode White_Space property.
// Expects valid UTF-8.
std::string trim_unicode_whitespace(std::string_view text);

// Number of Unicode scalar values of valid UTF-8 text.
std::size_t count_scalar_values(std::string_view text);

}  // namespace tavrel
