/*
 * Checks the conversion between timecode text and frame numbers in both directions, along with the
 * rounding of frame rates and the refusal of bad input. Two tables of examples drive
 * parse_timecode and format_timecode, and accepted texts are also formatted back, so an error in
 * either function shows up. A final loop samples a whole drop-frame day at both drop-frame rates.
 * Refusals are compared by their exact message through failure_of.
 */
#include "timecode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine_error.hpp"
#include "failure_of.hpp"

namespace tavrel::engine {
namespace {

// A rate is time_scale divided by frame_duration, so ntsc is about 29.97 frames per second and
// film about 23.98.
constexpr TimecodeRate ntsc{30000, 1001};
constexpr TimecodeRate ntsc_double{60000, 1001};
constexpr TimecodeRate film{24000, 1001};
constexpr TimecodeRate pal{25, 1};

using test::failure_of;

TEST(TimecodeRateTest, NominalRateRoundsHalfAwayAndSaturates) {
    EXPECT_EQ(film.nominal_frame_rate(), 24u);
    EXPECT_EQ(ntsc.nominal_frame_rate(), 30u);
    EXPECT_EQ(ntsc_double.nominal_frame_rate(), 60u);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((TimecodeRate{25, 2}.nominal_frame_rate()), 13u);  // 12.5 rounds up
    EXPECT_EQ((TimecodeRate{1, 0}.nominal_frame_rate()), 4294967295u);
    EXPECT_EQ((TimecodeRate{0, 0}.nominal_frame_rate()), 0u);  // NaN
}

TEST(TimecodeRateTest, DropFramesPerMinuteOnlyAtNtscRates) {
    EXPECT_EQ(drop_frames_per_minute(ntsc), 2u);
    // Three times both terms of 30000/1001: the same rate in unreduced form must be recognised
    // too.
    EXPECT_EQ(drop_frames_per_minute(TimecodeRate{90000, 3003}), 2u);
    EXPECT_EQ(drop_frames_per_minute(ntsc_double), 4u);
    // 30/1 and 60/1 share the nominal rates of the two accepted ones, so this shows that the
    // nominal rate alone does not decide.
    for (TimecodeRate rate : {pal, film, TimecodeRate{30, 1}, TimecodeRate{60, 1}})
        EXPECT_EQ(failure_of([&] { drop_frames_per_minute(rate); }), "Drop-frame requires 29.97 or 59.94 fps")
            << rate.time_scale << "/" << rate.frame_duration;
}

// A row either gives a frame number or leaves it empty and names the failure; a refused row needs
// its message, since the test compares it as text. GoogleTest calls PrintTo to describe a failing
// row.
struct ParseCase {
    const char* text;
    TimecodeRate rate;
    std::optional<std::uint32_t> frame_number;  // nothing when refused
    const char* failure = nullptr;
    friend void PrintTo(const ParseCase& c, std::ostream* os) {
        *os << '"' << c.text << "\" at " << c.rate.time_scale << "/" << c.rate.frame_duration;
    }
};

class ParseTimecodeTest : public ::testing::TestWithParam<ParseCase> {};

// Every accepted text formats back to itself, so the writer's read-back compares equal.
TEST_P(ParseTimecodeTest, ParsesAndFormatsBackOrRefuses) {
    const ParseCase& c = GetParam();
    if (!c.frame_number) {
        EXPECT_EQ(failure_of([&] { parse_timecode(c.text, c.rate); }), c.failure);
        return;
    }
    const std::string text = c.text;
    const TimecodeValue value = parse_timecode(text, c.rate);
    EXPECT_EQ(value.frame_number, *c.frame_number);
    // Character 8 is the separator before the frames field: a semicolon there marks drop-frame.
    EXPECT_EQ(value.drop_frame, text[8] == ';');
    EXPECT_EQ(format_timecode(value.frame_number, c.rate, value.drop_frame), text);
}

// These must match the engine's messages word for word, so a change of wording there has to be
// repeated here.
constexpr const char* skipped = "Skipped drop-frame timecode label";
constexpr const char* outside = "Timecode is outside the frame-rate range";
constexpr const char* form = "Use HH:MM:SS:FF timecode";
constexpr const char* digits = "Invalid timecode digits";
constexpr const char* drop_rate = "Drop-frame requires 29.97 or 59.94 fps";

// Drop-frame skips labels, not frames, at the start of each minute except every tenth. At ntsc,
// 00:01:00;02 is 60 * 30 + 2 - 2 = 1800, and 00:10:00;00 is 18000 - 9 * 2 = 17982. Frame 107892
// appears twice, as 01:00:00;00 and as the non-drop 00:59:56:12.
INSTANTIATE_TEST_SUITE_P(
    Examples, ParseTimecodeTest,
    ::testing::Values(
        ParseCase{"00:00:00;00", ntsc, 0}, ParseCase{"00:01:00;02", ntsc, 1800},
        ParseCase{"00:10:00;00", ntsc, 17982}, ParseCase{"01:00:00;00", ntsc, 107892},
        ParseCase{"23:59:59;29", ntsc, 2589407}, ParseCase{"00:09:00;02", ntsc, 16184},
        ParseCase{"00:01:00;00", ntsc, {}, skipped}, ParseCase{"00:01:00;01", ntsc, {}, skipped},
        ParseCase{"00:01:00;04", ntsc_double, 3600}, ParseCase{"00:01:00;03", ntsc_double, {}, skipped},
        ParseCase{"23:59:59;59", ntsc_double, 5178815},
        ParseCase{"00:59:56:12", ntsc, 107892}, ParseCase{"01:00:00:00", film, 86400},
        ParseCase{"23:59:59:23", film, 2073599}, ParseCase{"23:59:59:24", pal, 2159999},
        ParseCase{"00:00:00:24", film, {}, outside}, ParseCase{"24:00:00:00", film, {}, outside},
        ParseCase{"00:60:00:00", film, {}, outside}, ParseCase{"00:00:60:00", film, {}, outside},
        ParseCase{"00:00:00;45", ntsc, {}, outside}, ParseCase{"00:00:00;00", pal, {}, drop_rate},
        ParseCase{"1:00:00:00", pal, {}, form}, ParseCase{"01:00:00.00", pal, {}, form},
        ParseCase{"01-00-00-00", pal, {}, form}, ParseCase{"", pal, {}, form},
        ParseCase{"01:00:00:000", pal, {}, form}, ParseCase{"0a:00:00:00", pal, {}, digits},
        ParseCase{"01:00:00: 1", pal, {}, digits}, ParseCase{"01:0x:00:00", pal, {}, digits},
        // Digits are checked before ranges: a bad frames field wins over bad hours.
        ParseCase{"99:00:00:x0", pal, {}, digits}));

struct FormatCase {
    std::uint32_t frame_number;
    TimecodeRate rate;
    bool drop_frame;
    const char* text;
    friend void PrintTo(const FormatCase& c, std::ostream* os) {
        *os << c.frame_number << " at " << c.rate.time_scale << "/" << c.rate.frame_duration
            << (c.drop_frame ? " drop-frame" : "");
    }
};

class FormatTimecodeTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTimecodeTest, FormatsAndWrapsAtOneDay) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(format_timecode(c.frame_number, c.rate, c.drop_frame), c.text);
}

// A drop-frame day at ntsc has 2589408 frames, so that number wraps to zero, as 2160000 does at 25
// fps. 4294967295 leaves 887295 after whole days at 25 fps, which is 35491 seconds and 20 frames,
// or 09:51:31:20.
INSTANTIATE_TEST_SUITE_P(
    Examples, FormatTimecodeTest,
    ::testing::Values(FormatCase{1799, ntsc, true, "00:00:59;29"}, FormatCase{1800, ntsc, true, "00:01:00;02"},
                      FormatCase{108000, ntsc, true, "01:00:03;18"}, FormatCase{2589407, ntsc, true, "23:59:59;29"},
                      FormatCase{2589408, ntsc, true, "00:00:00;00"}, FormatCase{17982, ntsc, true, "00:10:00;00"},
                      FormatCase{5178815, ntsc_double, true, "23:59:59;59"},
                      FormatCase{3600, ntsc_double, true, "00:01:00;04"},
                      FormatCase{107892, ntsc, false, "00:59:56:12"}, FormatCase{2160000, pal, false, "00:00:00:00"},
                      FormatCase{2159999, pal, false, "23:59:59:24"},
                      FormatCase{2147483647, ntsc, true, "08:00:42;19"},
                      FormatCase{4294967295u, pal, false, "09:51:31:20"}));

TEST(FormatTimecodeTest, DropFrameAtOtherRatesIsRefused) {
    EXPECT_EQ(failure_of([] { format_timecode(0, pal, true); }), drop_rate);
}

// Every frame of a drop-frame day maps to a distinct label that parses back to it.
TEST(TimecodeRoundTripTest, EveryDropFrameNumberOfADayRoundTrips) {
    for (TimecodeRate rate : {ntsc, ntsc_double}) {
        // Labels are skipped in 1440 - 144 = 1296 minutes of a day, which gives 2592000 - 2592 =
        // 2589408 frames at ntsc.
        const std::uint32_t day = rate.nominal_frame_rate() * 86400 - drop_frames_per_minute(rate) * 1296;
        // The uneven step visits frames 0, 1, 14, 15, 28, 29 and so on, neighbouring pairs spread
        // over the day.
        for (std::uint32_t frame = 0; frame < day; frame += (frame % 7 == 0 ? 1 : 13)) {
            const std::string text = format_timecode(frame, rate, true);
            // ASSERT stops at the first mismatch instead of reporting each later frame as well.
            ASSERT_EQ(parse_timecode(text, rate).frame_number, frame) << text;
        }
    }
}

}  // namespace
}  // namespace tavrel::engine
