/*
 * Converts between timecode labels and frame numbers at a rate given as time_scale over
 * frame_duration. Both directions count with the rate rounded to a whole number of frames per
 * second. Drop-frame labels skip a few numbers at the start of each minute except every tenth, so
 * parsing subtracts the skipped labels and formatting adds them back. Parsing rejects labels that
 * do not exist; formatting wraps after 24 hours.
 */
#include "timecode.hpp"

#include <cmath>

#include "engine_error.hpp"

namespace tavrel::engine {
namespace {

constexpr double ntsc_29_97 = 30000.0 / 1001.0;
constexpr double ntsc_59_94 = 60000.0 / 1001.0;
// Wide enough to accept a rate stored as 2997/100, narrow enough to reject 30.
constexpr double drop_frame_tolerance = 0.002;

constexpr const char* outside_range = "Timecode is outside the frame-rate range";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void append_two_digits(std::string& out, std::uint64_t value) {
    if (value < 10) out.push_back('0');
    out += std::to_string(value);
}

}  // namespace

double TimecodeRate::quotient() const {
    return static_cast<double>(time_scale) / static_cast<double>(frame_duration);
}

// 30000/1001 rounds to 30. The checks come before the cast because converting NaN or an
// out-of-range double to an integer is undefined: 0/0 gives 0, and a positive time scale over 0
// gives the largest 32-bit value.
std::uint32_t TimecodeRate::nominal_frame_rate() const {
    const double rounded = std::round(quotient());
    if (std::isnan(rounded) || rounded < 0.0) return 0;
    if (rounded > 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(rounded);
}

std::uint32_t drop_frames_per_minute(TimecodeRate rate) {
    const double q = rate.quotient();
    if (std::fabs(q - ntsc_29_97) < drop_frame_tolerance) return 2;
    if (std::fabs(q - ntsc_59_94) < drop_frame_tolerance) return 4;
    throw EngineError("Drop-frame requires 29.97 or 59.94 fps");
}

TimecodeValue parse_timecode(std::string_view text, TimecodeRate rate) {
    if (text.size() != 11 || text[2] != ':' || text[5] != ':' || (text[8] != ':' && text[8] != ';'))
        throw EngineError("Use HH:MM:SS:FF timecode");
    std::uint64_t fields[4] = {};
    constexpr std::size_t field_starts[4] = {0, 3, 6, 9};
    for (std::size_t i = 0; i < 4; ++i) {
        const char tens = text[field_starts[i]];
        const char units = text[field_starts[i] + 1];
        if (!is_digit(tens) || !is_digit(units)) throw EngineError("Invalid timecode digits");
        fields[i] = static_cast<std::uint64_t>(tens - '0') * 10 + static_cast<std::uint64_t>(units - '0');
    }
    const auto [hours, minutes, seconds, frames] = fields;
    const std::uint64_t n = rate.nominal_frame_rate();
    // At a nominal rate of 0 every frame field is too large, so no label is accepted.
    if (hours > 23 || minutes > 59 || seconds > 59 || frames >= n) throw EngineError(outside_range);

    const bool drop_frame = text[8] == ';';
    std::uint64_t dropped = 0;
    if (drop_frame) {
        dropped = drop_frames_per_minute(rate);
        // At 29.97 the labels 00:01:00;00 and 00:01:00;01 do not exist, while 00:10:00;00 does.
        if (minutes % 10 != 0 && seconds == 0 && frames < dropped) throw make_skipped_label_error();
    }
    const std::uint64_t whole_minutes = hours * 60 + minutes;
    // Labels are skipped in every minute passed except each tenth. At 29.97, 00:01:00;02 gives
    // 1800 + 2 - 2 = 1800, and 01:00:00;00 gives 108000 - 2 * (60 - 6) = 107892.
    const std::uint64_t frame_number = (hours * 3600 + minutes * 60 + seconds) * n + frames -
                                       dropped * (whole_minutes - whole_minutes / 10);
    return {static_cast<std::uint32_t>(frame_number), drop_frame};
}

std::string format_timecode(std::uint32_t frame_number, TimecodeRate rate, bool drop_frame) {
    // 64-bit throughout: the reader's rates keep every value far below 2^32, but a
    // direct caller may pass any rate.
    const std::uint64_t n = rate.nominal_frame_rate();
    std::uint64_t label = 0;
    char separator = ':';
    if (drop_frame) {
        // Throws for other rates, so n is 30 or 60 from here on and no divisor below is 0.
        const std::uint64_t d = drop_frames_per_minute(rate);
        // Of the 1440 minutes in a day, 1296 skip labels; at 29.97 a day has 2589408 frames.
        const std::uint64_t day = n * 86400 - d * 1296;
        const std::uint64_t r = frame_number % day;
        const std::uint64_t ten = n * 600 - 9 * d;
        const std::uint64_t blocks = r / ten;
        const std::uint64_t rest = r % ten;
        // The first minute of a ten-minute block skips nothing and is d frames longer than the
        // others, hence the shift by d; the test keeps the unsigned subtraction from wrapping. At
        // 29.97, frame 1800 gives 1798 / 1798 = 1, so 2 is added and label 1802 reads 00:01:00;02.
        const std::uint64_t extra = rest >= d ? d * ((rest - d) / (n * 60 - d)) : 0;
        label = r + 9 * d * blocks + extra;
        separator = ';';
    } else {
        // No frame label exists at a nominal rate of 0 (a quotient below 0.5).
        if (n == 0) throw EngineError(outside_range);
        // Wraps at midnight: at 25 fps, frame 2160000 is 00:00:00:00 again.
        label = frame_number % (n * 86400);
    }
    const std::uint64_t total_seconds = label / n;
    std::string text;
    append_two_digits(text, total_seconds / 3600);
    text.push_back(':');
    append_two_digits(text, total_seconds / 60 % 60);
    text.push_back(':');
    append_two_digits(text, total_seconds % 60);
    text.push_back(separator);
    append_two_digits(text, label % n);
    return text;
}

}  // namespace tavrel::engine
