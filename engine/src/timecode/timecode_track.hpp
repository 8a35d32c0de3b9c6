#pragma once
// Reading the start timecode of a movie's timecode track.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform_file.hpp"
#include "track.hpp"

namespace tavrel::engine {

// The start timecode text of the movie's timecode track, or nothing when it has none.
std::optional<std::string> read_timecode_track(const std::vector<TrackInfo>& tracks, std::size_t video_index,
                                               const File& source);

}  // namespace tavrel::engine
