#pragma once
// Timecode arithmetic: start timecode texts ("HH:MM:SS:FF", ";" before the frames for
// drop-frame counting) to frame numbers at a movie's frame rate and back.
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::engine {

struct TimecodeRate {
    std::uint32_t time_scale = 0;      // time units per second
    std::uint32_t frame_duration = 0;  // time units per frame

    // time scale / frame duration in double precision.
    double quotient() const;
    // The quotient rounded half away from zero, saturated to 32 bits (NaN gives 0).
    std::uint32_t nominal_frame_rate() const;
};

struct TimecodeValue {
    std::uint32_t frame_number = 0;  // frames since 00:00:00:00
    bool drop_frame = false;
    friend bool operator==(const TimecodeValue&, const TimecodeValue&) = default;
};

// 2 at 29.97, 4 at 59.94; any other rate is refused.
std::uint32_t drop_frames_per_minute(TimecodeRate rate);
TimecodeValue parse_timecode(std::string_view text, TimecodeRate rate);
std::string format_timecode(std::uint32_t frame_number, TimecodeRate rate, bool drop_frame);

}  // namespace tavrel::engine
