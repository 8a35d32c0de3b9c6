/*
 * Turns instants into UTC text by integer arithmetic: a file time is reduced to Unix seconds and
 * milliseconds, and the seconds are split into a day number and a second of the day. Divisions
 * round down, so instants before 1970 still get a second of the day from 0 to 86399.
 */
#include "core/calendar.hpp"

#include <cstdio>

namespace tavrel::desktop {

namespace {

constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Plain division truncates toward zero; an inexact negative quotient is lowered by one, so
    // second -1 falls on day -1, not day 0.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Proleptic Gregorian date of a day count since 1970-01-01 (Howard Hinnant's algorithm).
void civil_from_days(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day) {
    // Counts from 0000-03-01, which puts the leap day last in a counted year. Day 0 becomes
    // 719468: era 4, day 135080 of it.
    z += 719468;
    const std::int64_t era = floor_div(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year begun the March before: day 0 gives 369 + 1600 + 1 =
    // 1970.
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string format_unix_time(std::int64_t unix_seconds, unsigned milliseconds) {
    const std::int64_t days = floor_div(unix_seconds, 86400);
    const auto second_of_day = static_cast<unsigned>(unix_seconds - days * 86400);
    std::int64_t year;
    unsigned month, day;
    civil_from_days(days, year, month, day);
    char year_text[32];
    if (year >= 0 && year <= 9999)
        std::snprintf(year_text, sizeof year_text, "%04lld", static_cast<long long>(year));
    else
        std::snprintf(year_text, sizeof year_text, "%c%04lld", year < 0 ? '-' : '+',
                      static_cast<long long>(year < 0 ? -year : year));
    char text[96];
    std::snprintf(text, sizeof text, "%s-%02u-%02uT%02u:%02u:%02u.%03uZ", year_text, month, day,
                  second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60, milliseconds);
    return text;
}

std::string format_file_time(std::uint64_t file_time) {
    const auto ticks = static_cast<std::int64_t>(file_time);
    const std::int64_t seconds_since_1601 = floor_div(ticks, kFileTimeTicksPerSecond);
    std::int64_t remainder = ticks % kFileTimeTicksPerSecond;  // no multiplication: it could overflow at the ends
    // Matches the rounded-down second: tick -1 is second -1 with remainder 9999999, hence 999 ms.
    if (remainder < 0) remainder += kFileTimeTicksPerSecond;
    const auto milliseconds = static_cast<unsigned>(remainder * 100 / 1000000);
    return format_unix_time(seconds_since_1601 - kSecondsFrom1601To1970, milliseconds);
}

}  // namespace tavrel::desktop
