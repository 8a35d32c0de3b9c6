#include "core/decimal_number.hpp"

#include <cctype>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace tavrel::desktop {

namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool is_number_word(std::string_view text) {
    std::string word;
    for (char c : text) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "inf" || word == "infinity" || word == "nan";
}

// Rust-style float grammar: sign, digits with an optional fraction, an optional exponent, or
// the words inf, infinity and nan in any letter case. No white space.
bool is_decimal_float(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (is_number_word(text.substr(i))) return true;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == text.size();
}

}  // namespace

std::optional<double> parse_decimal_number(std::string_view text) {
    if (!is_decimal_float(text)) return std::nullopt;
    // strtod would also take hexadecimal forms; the grammar above has already ruled them out.
    // The "C" locale keeps "." the decimal point whatever locale the toolkit has set.
    static const locale_t c_numeric = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(text);
    return ::strtod_l(copy.c_str(), nullptr, c_numeric);
}

}  // namespace tavrel::desktop
