#pragma once
// Readers of the fields of a track's single sample entry, from its `stsd` payload: the
// version and flags, the entry count, then the entry atom itself.
#include <cstdint>

#include "atom.hpp"

namespace tavrel::engine {

// Every sample entry's data reference index.
std::uint16_t read_data_reference_index(ByteView stsd_payload);

// A visual sample entry's picture width and height in pixels.
struct PictureSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};
PictureSize read_picture_size(ByteView stsd_payload);

// The fields of a timecode (`tmcd`) sample entry.
struct TimecodeSampleEntry {
    std::uint32_t flags = 0;  // bit 0 drop-frame, bit 1 24-hour maximum
    std::uint32_t time_scale = 0;
    std::uint32_t frame_duration = 0;
    std::uint8_t number_of_frames = 0;
};

inline constexpr std::uint32_t timecode_flag_drop_frame = 1;
inline constexpr std::uint32_t timecode_flag_24_hour_max = 2;

TimecodeSampleEntry read_timecode_sample_entry(ByteView stsd_payload);

}  // namespace tavrel::engine
