/*
 * Parses a `trak` into a TrackInfo of numbers and views, then proves that its samples lie inside
 * the movie's media ranges. parse_track handles the headers, timing and data reference;
 * read_sample_tables later adds the size, chunk mapping and chunk offset tables, and needs the
 * sample count from the first step. validate_sample_tables joins the three tables, walking the
 * chunks in order and asking MediaRangeLookup about each. Table lengths are compared with their
 * entry counts before entries are used, and counts are held in 64 bits so that this arithmetic
 * can't wrap.
 */
#include "track.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "engine_error.hpp"
#include "sample_entry.hpp"

namespace tavrel::engine {

MediaRangeLookup::MediaRangeLookup(std::vector<MediaRange> ranges) : ranges_(std::move(ranges)) {
    // The ranges of a file's top-level atoms come in file order already.
    const auto by_start = [](const MediaRange& a, const MediaRange& b) { return a.start < b.start; };
    if (!std::is_sorted(ranges_.begin(), ranges_.end(), by_start)) std::sort(ranges_.begin(), ranges_.end(), by_start);
    std::uint64_t furthest = 0;
    // Replaces each end with the furthest end so far, which lets holds look at a single element
    // even when ranges nest. [0, 100) and [20, 50) become ends 100 and 100, so [30, 80) is found
    // although the nearest range by start stops at 50.
    for (MediaRange& range : ranges_) range.end = furthest = std::max(furthest, range.end);
}

bool MediaRangeLookup::holds(std::uint64_t start, std::uint64_t end) const {
    // Of the ranges that start at or before `start`, the one reaching furthest decides.
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), start,
                                        [](std::uint64_t position, const MediaRange& range) { return position < range.start; });
    // No range starts at or before `start`, which also covers an empty list; std::prev would be
    // invalid here.
    if (after == ranges_.begin()) return false;
    return std::prev(after)->end >= end;
}

namespace {

constexpr const char* truncated = "Truncated movie metadata";

void require_length(ByteView payload, std::uint64_t minimum, const char* message = truncated) {
    if (payload.size() < minimum) throw EngineError(message);
}

struct SampleToChunkEntry {
    std::uint32_t first_chunk = 0;
    std::uint32_t samples_per_chunk = 0;
};

std::uint32_t read_track_id(ByteView tkhd) {
    if (tkhd.empty()) throw EngineError("Empty tkhd");
    const std::uint8_t version = tkhd[0];
    if (version > 1) throw EngineError("Unsupported track header version");
    // The identifier follows two times of 4 or 8 bytes each, so it ends at byte 16 in version 0
    // and 24 in version 1.
    require_length(tkhd, version == 1 ? 24 : 16);
    return read_be_u32(tkhd, version == 1 ? 20 : 12);
}

struct MediaHeader {
    std::uint32_t time_scale = 0;
    std::uint64_t duration = 0;
};

MediaHeader read_media_header(ByteView mdhd) {
    if (mdhd.empty() || mdhd[0] > 1) throw EngineError("Unsupported mdhd version");
    const bool v1 = mdhd[0] == 1;
    MediaHeader header;
    // Version 1 has 8-byte times and an 8-byte duration; the time scale stays 4 bytes wide in
    // both.
    header.time_scale = read_be_u32(mdhd, v1 ? 20 : 12);
    if (header.time_scale == 0) throw EngineError("Invalid media time scale");
    header.duration = v1 ? read_be_u64(mdhd, 24) : read_be_u32(mdhd, 16);
    return header;
}

FourCC read_handler_type(ByteView hdlr) {
    require_length(hdlr, 12);
    return FourCC::from(hdlr.subspan(8, 4));
}

// The type of the one sample entry.
FourCC read_sample_entry_type(ByteView stsd) {
    require_length(stsd, 8);
    // The declared count and the atoms really present must both be one. The readers in
    // sample_entry.cpp depend on this, since their offsets reach only the first entry.
    if (read_be_u32(stsd, 4) != 1) throw EngineError("Multiple sample descriptions are not supported yet");
    const std::vector<AtomEntry> descriptions = parse_atom_list(stsd.subspan(8));
    if (descriptions.size() != 1) throw EngineError("Invalid sample descriptions");
    return descriptions.front().type;
}

struct SampleTiming {
    std::uint64_t sample_count = 0;
    std::uint64_t duration = 0;
    std::uint32_t constant_sample_duration = 0;  // 0 when the durations differ
};

// Sums the run-length table of (count, duration) pairs. Runs (2, 1001) and (3, 1001) give 5
// samples, duration 5005 and a constant 1001; with 1000 in the second run the duration is 5002 and
// the constant 0. An empty table gives zeros, which parse_track refuses by the sample count.
SampleTiming read_sample_timing(ByteView stts, bool is_video) {
    require_length(stts, 8);
    const std::uint64_t entries = read_be_u32(stts, 4);
    if (stts.size() != 8 + 8 * entries) throw EngineError("Invalid sample timing table");
    SampleTiming timing;
    std::uint32_t candidate = 0;
    bool durations_differ = false;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint32_t count = read_be_u32(stts, 8 + 8 * i);
        const std::uint32_t delta = read_be_u32(stts, 12 + 8 * i);
        // Subtitle and hint tracks legally end on a zero-length sample; only video's frame
        // rate depends on every duration.
        if (count == 0 || (delta == 0 && is_video)) throw EngineError("Invalid sample duration");
        // Compared by subtraction before adding, because an unsigned sum would wrap silently.
        if (timing.sample_count > std::numeric_limits<std::uint64_t>::max() - count)
            throw EngineError("Sample count overflow");
        timing.sample_count += count;
        if (i == 0)
            candidate = delta;
        else if (delta != candidate)
            durations_differ = true;
        // The cast makes the product 64-bit, and two 32-bit factors always fit in that; only the
        // running total needs an overflow check.
        const std::uint64_t span = static_cast<std::uint64_t>(count) * delta;
        if (timing.duration > std::numeric_limits<std::uint64_t>::max() - span) throw EngineError("Duration overflow");
        timing.duration += span;
    }
    timing.constant_sample_duration = durations_differ ? 0 : candidate;
    return timing;
}

// The media must be in this file: one data reference, flagged as a self-reference.
void check_data_references(ByteView dref) {
    require_length(dref, 8, "Truncated dref");
    const ByteView references = dref.subspan(8);
    const std::vector<AtomEntry> reference_list = parse_atom_list(references);
    constexpr const char* external = "External media references are not supported";
    if (reference_list.size() != 1) throw EngineError(external);
    // The declared count has to agree with the single atom that was parsed.
    if (read_be_u32(dref, 4) != 1) throw EngineError(external);
    // QuickTime writers say "this file" with an `alis` entry where MP4 writers use `url `;
    // either counts only with its self-reference flag set.
    const FourCC reference_type = reference_list.front().type;
    if (reference_type != FourCC("url ") && reference_type != FourCC("alis")) throw EngineError(external);
    // The reference's payload opens with its version and flags word, whose lowest bit is the
    // self-reference flag.
    if ((read_be_u32(atom_payload(references, reference_list.front()), 0) & 1) == 0) throw EngineError(external);
}

SampleSizes read_sample_sizes(ByteView stsz) {
    require_length(stsz, 12);
    SampleSizes sizes;
    sizes.constant_size = read_be_u32(stsz, 4);
    sizes.count = read_be_u32(stsz, 8);
    // With a constant size the table ends after its 12-byte head; otherwise 4 bytes per sample
    // follow, so 3 samples need exactly 24 bytes.
    if (stsz.size() != (sizes.constant_size != 0 ? 12 : 12 + 4 * sizes.count))
        throw EngineError("Invalid sample size table");
    sizes.sizes = stsz.subspan(12);
    return sizes;
}

SampleToChunkTable read_sample_to_chunk(ByteView stsc) {
    require_length(stsc, 8);
    SampleToChunkTable table;
    table.count = read_be_u32(stsc, 4);
    // An empty table is refused because it would leave no entry to say how many samples the first
    // chunk holds.
    if (table.count == 0 || stsc.size() != 8 + 12 * table.count) throw EngineError("Invalid sample-to-chunk table");
    table.entries = stsc.subspan(8);
    return table;
}

// The sample-to-chunk entries, each checked against the chunk count and its predecessor.
std::vector<SampleToChunkEntry> read_chunk_mapping(const SampleToChunkTable& table, std::uint64_t chunk_count) {
    constexpr const char* bad_mapping = "Invalid sample-to-chunk mapping";
    std::vector<SampleToChunkEntry> mapping;
    mapping.reserve(table.count);
    for (std::uint64_t i = 0; i < table.count; ++i) {
        SampleToChunkEntry entry{read_be_u32(table.entries, 12 * i), read_be_u32(table.entries, 4 + 12 * i)};
        const std::uint32_t description_index = read_be_u32(table.entries, 8 + 12 * i);
        if (entry.first_chunk == 0 || entry.samples_per_chunk == 0) throw EngineError(bad_mapping);
        // The track has one sample description and indexes count from 1, so no other value can be
        // valid.
        if (description_index != 1) throw EngineError(bad_mapping);
        if (entry.first_chunk > chunk_count) throw EngineError(bad_mapping);
        // Starting at chunk 1 and rising strictly leaves no chunk without an entry and lets
        // validate_sample_tables move forward only.
        if (i == 0 ? entry.first_chunk != 1 : entry.first_chunk <= mapping.back().first_chunk)
            throw EngineError(bad_mapping);
        mapping.push_back(entry);
    }
    return mapping;
}

}  // namespace

// Takes an index counted from 0. With a constant size the view holds no entries, so it must not be
// read.
std::uint32_t SampleSizes::at(std::uint64_t index) const {
    return constant_size != 0 ? constant_size : read_be_u32(sizes, 4 * index);
}

std::uint64_t ChunkOffsets::at(std::uint64_t index) const {
    return width == 4 ? read_be_u32(offsets, 4 * index) : read_be_u64(offsets, 8 * index);
}

// The views stored here point into movie_metadata, and the tables member stays at its defaults
// until read_sample_tables is called.
TrackInfo parse_track(const AtomEntry& trak_entry, ByteView movie_metadata) {
    TrackInfo track;
    track.atom = checked_slice(movie_metadata, trak_entry.offset, trak_entry.size);
    track.payload = checked_slice(track.atom, trak_entry.header_length, trak_entry.size - trak_entry.header_length);

    const AtomChildren trak(track.payload);
    track.track_header = trak.required("tkhd");
    track.track_id = read_track_id(track.track_header);

    const AtomChildren mdia(trak.required("mdia"));
    const ByteView hdlr = mdia.required("hdlr");
    track.media_header = mdia.required("mdhd");
    const MediaHeader media_header = read_media_header(track.media_header);
    track.media_time_scale = media_header.time_scale;
    track.media_duration = media_header.duration;

    const AtomChildren minf(mdia.required("minf"));
    track.sample_table = minf.required("stbl");
    const AtomChildren stbl(track.sample_table);
    track.sample_description = stbl.required("stsd");
    // Comes before read_picture_size, as it establishes that there is exactly one entry to read
    // from.
    track.sample_entry_type = read_sample_entry_type(track.sample_description);

    track.handler_type = read_handler_type(hdlr);
    if (track.handler_type == FourCC("vide")) {
        const PictureSize size = read_picture_size(track.sample_description);
        track.width = size.width;
        track.height = size.height;
    }

    // Needs handler_type set already: a zero sample duration is refused for video only.
    const SampleTiming timing =
        read_sample_timing(stbl.required("stts"), track.handler_type == FourCC("vide"));
    // The summed durations must equal the media header's exactly, in media time units.
    if (timing.sample_count == 0 || timing.duration != track.media_duration)
        throw EngineError("Incomplete sample timing is not supported");
    track.sample_count = timing.sample_count;
    track.constant_sample_duration = timing.constant_sample_duration;

    check_data_references(find_required_atom(minf.required("dinf"), "dref"));
    // check_data_references has just established a single reference, and the index counts from 1.
    if (read_data_reference_index(track.sample_description) != 1) throw EngineError("Unsupported sample data reference");
    return track;
}

SampleTables read_sample_tables(const TrackInfo& track) {
    const AtomChildren stbl(track.sample_table);
    SampleTables tables;
    tables.sizes = read_sample_sizes(stbl.required("stsz"));
    // The timing and size tables describe the same samples, so their counts must match.
    if (tables.sizes.count != track.sample_count) throw EngineError("Invalid sample size table");
    tables.sample_to_chunk = read_sample_to_chunk(stbl.required("stsc"));
    tables.chunk_offsets = read_chunk_offsets(stbl);
    return tables;
}

ChunkOffsets read_chunk_offsets(const AtomChildren& sample_table) {
    ChunkOffsets offsets;
    ByteView table;
    // `stco` wins when both tables are present; `co64` is required only in its absence.
    if (const std::optional<ByteView> stco = sample_table.optional("stco")) {
        table = *stco;
    } else {
        table = sample_table.required("co64");
        offsets.width = 8;
    }
    require_length(table, 8);
    offsets.count = read_be_u32(table, 4);
    // Five offsets take 28 bytes in `stco` and 48 in `co64`.
    if (table.size() != 8 + offsets.width * offsets.count) throw EngineError("Invalid chunk offset table");
    offsets.offsets = table.subspan(8);
    return offsets;
}

// Copies and sorts the ranges on each call; for several tracks of one movie, build one
// MediaRangeLookup and pass that.
void validate_sample_tables(const TrackInfo& track, const std::vector<MediaRange>& media_ranges) {
    validate_sample_tables(track, MediaRangeLookup(media_ranges));
}

void validate_sample_tables(const TrackInfo& track, const MediaRangeLookup& media_ranges) {
    const SampleSizes& sizes = track.tables.sizes;
    const ChunkOffsets& chunk_offsets = track.tables.chunk_offsets;
    // A mapping that passes has at least one entry, the first for chunk 1, so mapping[current]
    // below is valid from the start. A track with no chunks is refused here, since chunk 1 exceeds
    // a count of 0.
    const std::vector<SampleToChunkEntry> mapping = read_chunk_mapping(track.tables.sample_to_chunk, chunk_offsets.count);

    // Samples given to the chunks so far, and so also the index of the next chunk's first sample.
    std::uint64_t assigned = 0;
    std::size_t current = 0;
    // Chunk numbers count from 1 to match first_chunk, while ChunkOffsets::at counts from 0, hence
    // k - 1 below.
    for (std::uint64_t k = 1; k <= chunk_offsets.count; ++k) {
        while (current + 1 < mapping.size() && k >= mapping[current + 1].first_chunk) ++current;
        const std::uint64_t per_chunk = mapping[current].samples_per_chunk;
        // assigned never exceeds sizes.count, so the subtraction can't wrap. This must precede the
        // size lookups, which would otherwise run past the last sample.
        if (per_chunk > sizes.count - assigned) throw EngineError("Too many chunk samples");
        std::uint64_t length = 0;
        if (sizes.constant_size != 0) {
            // Both factors began as 32-bit fields, so the product fits in 64 bits without a check.
            length = per_chunk * sizes.constant_size;
        } else {
            for (std::uint64_t i = 0; i < per_chunk; ++i) {
                const std::uint32_t size = sizes.at(assigned + i);
                if (length > std::numeric_limits<std::uint64_t>::max() - size) throw EngineError("Chunk size overflow");
                length += size;
            }
        }
        const std::uint64_t offset = chunk_offsets.at(k - 1);
        // A wrapped end would be a small number, and holds could then accept a chunk that runs far
        // past its range.
        if (offset > std::numeric_limits<std::uint64_t>::max() - length) throw EngineError("Chunk offset overflow");
        const std::uint64_t end = offset + length;
        // A chunk is one contiguous run, so testing it whole covers its samples: 5 samples of 100
        // bytes at offset 2000 need one range holding [2000, 2500).
        if (!media_ranges.holds(offset, end)) throw EngineError("Sample points outside local media data");
        assigned += per_chunk;
    }
    // The loop refuses too many samples; this refuses samples left over that no chunk holds.
    if (assigned != sizes.count) throw EngineError("Missing chunk samples");
}

}  // namespace tavrel::engine
