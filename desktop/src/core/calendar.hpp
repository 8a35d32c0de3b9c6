#pragma once
// Instants as RFC 3339 UTC text with milliseconds ("2022-06-18T04:26:40.123Z"), on the proleptic
// Gregorian calendar, for file times and the media's own creation time.
#include <cstdint>
#include <string>

namespace tavrel::desktop {

// The Unix seconds whose dates the texts cover: years -262143 to 262142.
inline constexpr std::int64_t kFirstUsableUnixSecond = -8334601315200;
inline constexpr std::int64_t kLastUsableUnixSecond = 8210266876799;

// A year outside 0..9999 is written with its sign and at least four digits.
std::string format_unix_time(std::int64_t unix_seconds, unsigned milliseconds);

// A Windows file time (100 ns since 1601, read as signed), milliseconds cut off.
std::string format_file_time(std::uint64_t file_time);

}  // namespace tavrel::desktop
