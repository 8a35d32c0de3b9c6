#pragma once
// Builds the `trak` atom of a new timecode track from the primary video track: its
// headers follow the video's, its one 4-byte sample holds the start frame number.
#include <cstdint>
#include <optional>

#include "atom.hpp"
#include "timecode.hpp"

namespace tavrel::engine {

struct TimecodeTrakRequest {
    std::uint32_t track_id = 0;
    bool drop_frame = false;
    TimecodeRate rate;                  // the video's media time scale and frame duration
    std::uint32_t media_duration = 0;   // the video's, in its media time scale
    std::uint64_t sample_offset = 0;    // file position of the 4-byte timecode sample
};

// From the primary video track's `tkhd`, `edts` (when it has one) and `mdhd` payloads.
Bytes build_timecode_trak(ByteView video_tkhd, std::optional<ByteView> video_edts, ByteView video_mdhd,
                          const TimecodeTrakRequest& request);

// The pieces of the timecode `trak`, each a whole atom.
Bytes build_timecode_tkhd(ByteView video_tkhd, std::uint32_t track_id);
Bytes build_timecode_mdhd(ByteView video_mdhd);
Bytes build_timecode_hdlr();
Bytes build_timecode_gmhd();
Bytes build_same_file_dinf();
Bytes build_timecode_stsd(const TimecodeTrakRequest& request);
Bytes build_timecode_stbl(const TimecodeTrakRequest& request);

}  // namespace tavrel::engine
