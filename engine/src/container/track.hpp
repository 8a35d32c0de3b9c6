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

// A track's sample tables, each checked against itself; views into the `moov` payload.
struct SampleSizes {
    std::uint32_t constant_size = 0;  // 0 when every sample has its own size in `sizes`
    std::uint64_t count = 0;
    ByteView sizes;

    std::uint32_t at(std::uint64_t index) const;
};

struct SampleToChunkTable {
    std::uint64_t count = 0;
    ByteView entries;  // 12 bytes each: first chunk, samples per chunk, description index
};

struct ChunkOffsets {
    std::uint64_t count = 0;
    std::uint64_t width = 4;  // bytes an offset: 4 in `stco`, 8 in `co64`
    ByteView offsets;

    std::uint64_t at(std::uint64_t index) const;
};

struct SampleTables {
    SampleSizes sizes;
    SampleToChunkTable sample_to_chunk;
    ChunkOffsets chunk_offsets;
};

// One `trak` read once. The views point into the `moov` payload it was parsed from, which
// must outlive them.
struct TrackInfo {
    ByteView atom;                // the whole `trak` atom, header included
    ByteView payload;             // its children
    ByteView track_header;        // the `tkhd` payload
    ByteView media_header;        // the `mdhd` payload
    ByteView sample_description;  // the `stsd` payload
    ByteView sample_table;        // the `stbl` payload
    SampleTables tables;          // read by read_sample_tables, after the movie's own checks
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
// The sample size, sample-to-chunk and chunk offset tables of a parsed track.
SampleTables read_sample_tables(const TrackInfo& track);
// From the children of a `stbl` payload: its `stco`, or else its `co64`.
ChunkOffsets read_chunk_offsets(const AtomChildren& sample_table);
// Every chunk of a track whose tables have been read lies whole in one media range.
void validate_sample_tables(const TrackInfo& track, const MediaRangeLookup& media_ranges);
void validate_sample_tables(const TrackInfo& track, const std::vector<MediaRange>& media_ranges);

}  // namespace tavrel::engine
