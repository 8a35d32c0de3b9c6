// The number grammar of the engine's status lines.
#include "core/decimal_number.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tavrel::desktop {
namespace {

// Checks that a text is taken as a number only when all of it fits the grammar, and that anything
// else gives no value rather than a partial one. The numbers in the table are exact in binary, so
// they can be compared without a tolerance.
TEST(DecimalNumber, ReadsTheWholeTextOrNothing) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"0.25", 0.25},   {"+1e3", 1000.0},  {"2.5E-1", 0.25}, {"1.", 1.0},     {".5", 0.5},
        {"-7", -7.0},     {"", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt}, {"e5", std::nullopt},
        {"0x10", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1,5", std::nullopt},
        {"++1", std::nullopt},  {"infinit", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_decimal_number(c.text), c.value) << '"' << c.text << '"';
}

TEST(DecimalNumber, WordsForInfinityAndNotANumberInAnyLetterCase) {
    EXPECT_EQ(parse_decimal_number("inf"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_decimal_number("-Infinity"), -std::numeric_limits<double>::infinity());
    // NaN is unequal even to itself, so it needs isnan and cannot go into the table above.
    const std::optional<double> nan = parse_decimal_number("+NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
}  // namespace tavrel::desktop
