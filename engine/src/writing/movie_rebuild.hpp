#pragma once
// The new movie atom of a timecode write: the source's children in their order, the
// primary video track pointing at the new timecode track, the old timecode track left
// out and the new one appended.
#include <cstdint>
#include <functional>
#include <vector>

#include "atom.hpp"
#include "movie_reader.hpp"
#include "track.hpp"

namespace tavrel::engine {

// The source timecode track's identifier, which the new track takes over; else one
// above the largest identifier.
std::uint32_t new_timecode_track_id(const std::vector<TrackInfo>& tracks);

// The video `trak` (from its payload) with its `tmcd` track references replaced by one
// reference to the timecode track.
Bytes rebuild_video_trak(ByteView video_trak, std::uint32_t timecode_track_id);

// The `mvhd` atom with its next track identifier raised past the timecode track.
Bytes rebuild_movie_header(ByteView mvhd, std::uint32_t timecode_track_id);

Bytes build_new_movie_atom(const MovieInfo& movie, ByteView rebuilt_video_trak, ByteView timecode_trak,
                           std::uint32_t timecode_track_id);

// The tracks that a write must leave byte-identical: all but timecode tracks and the
// track with the source video's identifier.
std::vector<std::reference_wrapper<const TrackInfo>> untouched_tracks(const std::vector<TrackInfo>& tracks,
                                                                      const TrackInfo& source_video);

}  // namespace tavrel::engine
