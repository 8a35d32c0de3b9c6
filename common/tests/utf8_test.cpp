/*
 * Pins how three UTF-8 helpers treat ill-formed and non-ASCII bytes: strict validation, lossy
 * conversion and trimming. The validation cases run as one parameterised test, while the other two
 * helpers are checked against fixed inputs directly.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tavrel {
namespace {

struct Utf8Case {
    const char* name;
    std::string text;
    bool valid;
    // GoogleTest finds this by argument-dependent lookup, so a failure prints the case name
    // instead of raw, possibly invalid bytes.
    friend void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, Validates) { EXPECT_EQ(is_valid_utf8(GetParam().text), GetParam().valid); }

// The invalid cases each break a different rule: C0 AF spells the one-byte 2F in two bytes, ED A0
// 80 would be U+D800, and F4 90 80 80 would be U+110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8Test,
                         ::testing::Values(Utf8Case{"ascii", "01:00:00;00", true},
                                           Utf8Case{"two_and_four_byte", "\xC3\xA9\xF0\x9F\x8E\xAC", true},
                                           Utf8Case{"lone_continuation", "\x80", false},
                                           Utf8Case{"overlong", "\xC0\xAF", false},
                                           Utf8Case{"surrogate", "\xED\xA0\x80", false},
                                           Utf8Case{"past_max", "\xF4\x90\x80\x80", false},
                                           Utf8Case{"cut_short", "\xE2\x82", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextLossy, InvalidSequencesOfFileNamesBecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    // Some literals are split before b because a hex escape swallows every hex digit after it, b
    // included.
    const std::pair<std::string, std::string> cases[] = {
        {"/m/plain \xC3\xA9 \xF0\x9D\x84\x9E", "/m/plain \xC3\xA9 \xF0\x9D\x84\x9E"},
        {"a\xFF" "b", "a" + fffd + "b"},
        {"a\xE2\x82" "b", "a" + fffd + "b"},          // a truncated sequence is one replacement
        {"a\xED\xA0\x80" "b", "a" + fffd + fffd + fffd + "b"},  // an encoded surrogate
        {"\xC0\xAF", fffd + fffd},                   // overlong
        {"\xF0\x9D\x84", fffd},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(to_text_lossy(bytes), text);
}

TEST(TrimUnicodeWhitespace, DropsWhiteSpaceCharactersAtBothEndsOnly) {
    EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x83 a b\t\xC2\xA0\n"), "a b");  // em space, no-break space
    EXPECT_EQ(trim_unicode_whitespace("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(trim_unicode_whitespace("\xC2\x85x\xE3\x80\x80"), "x");  // next line, ideographic space
}

}  // namespace
}  // namespace tavrel
