#pragma once
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace tavrel::engine {

// Writes a verified copy of input with a new timecode track; progress lines go to
// `progress`. Returns the probe line of the verified output (no line feed).
std::string write_timecode_copy(const std::filesystem::path& input, const std::filesystem::path& output,
                                std::string_view timecode, std::ostream& progress);

}  // namespace tavrel::engine
