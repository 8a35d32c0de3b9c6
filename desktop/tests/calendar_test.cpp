// Instants as the page's date texts, over the whole range of file times.
#include "core/calendar.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace tavrel::desktop {
namespace {

struct FileTimeCase {
    std::uint64_t file_time;
    const char* text;
};

TEST(FormatFileTime, WritesRfc3339WithMillisecondsForEveryFileTime) {
    const FileTimeCase cases[] = {
        {133000000001234567ULL, "2022-06-18T04:26:40.123Z"},
        {116444736000000000ULL, "1970-01-01T00:00:00.000Z"},
        {116444735999999999ULL, "1969-12-31T23:59:59.999Z"},
        {0, "1601-01-01T00:00:00.000Z"},
        {9999, "1601-01-01T00:00:00.000Z"},
        {10000, "1601-01-01T00:00:00.001Z"},
        // At or above 2^63 the value is negative: an instant before 1601.
        {18446744073709551615ULL, "1600-12-31T23:59:59.999Z"},
        {9223372036854775807ULL, "+30828-09-14T02:48:05.477Z"},
        {9223372036854775808ULL, "-27627-04-19T21:11:54.522Z"},
        {2650467743999999999ULL, "9999-12-31T23:59:59.999Z"},
        {2650467744000000000ULL, "+10000-01-01T00:00:00.000Z"},
    };
    for (const FileTimeCase& c : cases) EXPECT_EQ(format_file_time(c.file_time), c.text) << c.file_time;
}

}  // namespace
}  // namespace tavrel::desktop
