#pragma once
// Decimal numbers as the engine prints them, read the same whatever locale the toolkit has set.
#include <optional>
#include <string_view>

namespace tavrel::desktop {

// The value of `text` when all of it is a decimal floating-point number: a sign, digits with an
// optional fraction, an optional exponent, or the words inf, infinity and nan in any letter case;
// no white space. None for anything else, hexadecimal forms included.
std::optional<double> parse_decimal_number(std::string_view text);

}  // namespace tavrel::desktop
