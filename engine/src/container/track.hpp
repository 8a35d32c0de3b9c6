#pragma once
// One parsed `trak` and the proof that every sample of it lies in the file's own media data.
#include <cstdint>
#include <vector>

#include "atom.hpp"

namespace tavrel::engine {

struct MediaRange {
    std::uint64_t start = 0;  // first payload byte of a top-level `mdat`
    std::uint64_t end = 0;    // one past its last byte
};

// The media ranges sorted once by start, so that finding a range that holds a chunk is a
// binary search rather than a pass over every range (a file may hold many `mdat` atoms).
class MediaRangeLookup {
public:
    explicit MediaRangeLookup(std::vector<MediaRange> ranges);
    // True when one range holds all of [start, end).
    bool holds(std::uint64_t start, std::uint64_t end) const;

private:
    // Ascending by start; each `end` is the largest end among the ranges up to this one. The
    // ranges given are reused, so a file of many `mdat` atoms does not cost their memory twice.
    std::vector<MediaRange> ranges_;
};

struct TrackInfo {
    Bytes track_bytes;  // the whole `trak` atom, header included
    std::uint64_t media_duration = 0;
    std::uint64_t sample_count = 0;
    std::uint32_t track_id = 0;
    FourCC handler_type;
    FourCC sample_entry_type;
    std::uint32_t media_time_scale = 0;
    std::uint32_t constant_sample_duration = 0;  // 0 when the durations differ
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// `trak_entry` is a child of `moov` parsed from `movie_metadata` (the `moov` payload).
TrackInfo parse_track(const AtomEntry& trak_entry, ByteView movie_metadata);
ByteView find_sample_table(ByteView trak_atom);
std::vector<std::uint64_t> read_chunk_offsets(ByteView trak_atom);
void validate_sample_tables(const TrackInfo& track, const MediaRangeLookup& media_ranges);
void validate_sample_tables(const TrackInfo& track, const std::vector<MediaRange>& media_ranges);

}  // namespace tavrel::engine
