#include "track.hpp"

#include <algorithm>
#include <limits>

#include "engine_error.hpp"
#include "sample_entry.hpp"

namespace tavrel::engine {
namespace {

constexpr const char* truncated = "Truncated movie metadata";

void require_length(ByteView payload, std::uint64_t minimum, const char* message = truncated) {
    if (payload.size() < minimum) throw EngineError(message);
}

struct SampleToChunkEntry {
    std::uint32_t first_chunk = 0;
    std::uint32_t samples_per_chunk = 0;
};

}  // namespace

MediaRangeLookup::MediaRangeLookup(std::vector<MediaRange> ranges) : ranges_(std::move(ranges)) {
    // The ranges of a file's top-level atoms come in file order already.
    const auto by_start = [](const MediaRange& a, const MediaRange& b) { return a.start < b.start; };
    if (!std::is_sorted(ranges_.begin(), ranges_.end(), by_start)) std::sort(ranges_.begin(), ranges_.end(), by_start);
    std::uint64_t furthest = 0;
    for (MediaRange& range : ranges_) range.end = furthest = std::max(furthest, range.end);
}

bool MediaRangeLookup::holds(std::uint64_t start, std::uint64_t end) const {
    // Of the ranges that start at or before `start`, the one reaching furthest decides.
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), start,
                                        [](std::uint64_t position, const MediaRange& range) { return position < range.start; });
    if (after == ranges_.begin()) return false;
    return std::prev(after)->end >= end;
}

TrackInfo parse_track(const AtomEntry& trak_entry, ByteView movie_metadata) {
    TrackInfo track;
    const ByteView trak_atom = checked_slice(movie_metadata, trak_entry.offset, trak_entry.size);
    const ByteView trak = checked_slice(trak_atom, trak_entry.header_length, trak_entry.size - trak_entry.header_length);

    const ByteView tkhd = find_required_atom(trak, "tkhd");
    if (tkhd.empty()) throw EngineError("Empty tkhd");
    const std::uint8_t tkhd_version = tkhd[0];
    if (tkhd_version > 1) throw EngineError("Unsupported track header version");
    require_length(tkhd, tkhd_version == 1 ? 24 : 16);
    track.track_id = read_be_u32(tkhd, tkhd_version == 1 ? 20 : 12);

    const ByteView mdia = find_required_atom(trak, "mdia");
    const ByteView hdlr = find_required_atom(mdia, "hdlr");
    const ByteView mdhd = find_required_atom(mdia, "mdhd");

    if (mdhd.empty() || mdhd[0] > 1) throw EngineError("Unsupported mdhd version");
    const bool mdhd_v1 = mdhd[0] == 1;
    track.media_time_scale = read_be_u32(mdhd, mdhd_v1 ? 20 : 12);
    if (track.media_time_scale == 0) throw EngineError("Invalid media time scale");
    track.media_duration = mdhd_v1 ? read_be_u64(mdhd, 24) : read_be_u32(mdhd, 16);

    const ByteView stbl = find_required_atom(find_required_atom(mdia, "minf"), "stbl");
    const ByteView stsd = find_required_atom(stbl, "stsd");
    require_length(stsd, 8);
    if (read_be_u32(stsd, 4) != 1) throw EngineError("Multiple sample descriptions are not supported yet");
    const std::vector<AtomEntry> descriptions = parse_atom_list(stsd.subspan(8));
    if (descriptions.size() != 1) throw EngineError("Invalid sample descriptions");
    track.sample_entry_type = descriptions.front().type;

    require_length(hdlr, 12);
    track.handler_type = FourCC::from(hdlr.subspan(8, 4));

    if (track.handler_type == FourCC("vide")) {
        track.width = read_be_u16(stsd, 40);
        track.height = read_be_u16(stsd, 42);
    }

    const ByteView stts = find_required_atom(stbl, "stts");
    require_length(stts, 8);
    const std::uint64_t timing_entries = read_be_u32(stts, 4);
    if (stts.size() != 8 + 8 * timing_entries) throw EngineError("Invalid sample timing table");
    std::uint64_t sample_total = 0;
    std::uint64_t duration_total = 0;
    std::uint32_t candidate = 0;
    bool durations_differ = false;
    for (std::uint64_t i = 0; i < timing_entries; ++i) {
        const std::uint32_t count = read_be_u32(stts, 8 + 8 * i);
        const std::uint32_t delta = read_be_u32(stts, 12 + 8 * i);
        // Subtitle and hint tracks legally end on a zero-length sample; only video's frame
        // rate depends on every duration.
        if (count == 0 || (delta == 0 && track.handler_type == FourCC("vide")))
            throw EngineError("Invalid sample duration");
        if (sample_total > std::numeric_limits<std::uint64_t>::max() - count)
            throw EngineError("Sample count overflow");
        sample_total += count;
        if (i == 0)
            candidate = delta;
        else if (delta != candidate)
            durations_differ = true;
        const std::uint64_t span = static_cast<std::uint64_t>(count) * delta;
        if (duration_total > std::numeric_limits<std::uint64_t>::max() - span) throw EngineError("Duration overflow");
        duration_total += span;
    }
    if (sample_total == 0 || duration_total != track.media_duration)
        throw EngineError("Incomplete sample timing is not supported");
    track.sample_count = sample_total;
    track.constant_sample_duration = durations_differ ? 0 : candidate;

    const ByteView dref = find_required_atom(find_required_atom(find_required_atom(mdia, "minf"), "dinf"), "dref");
    require_length(dref, 8, "Truncated dref");
    const ByteView references = dref.subspan(8);
    const std::vector<AtomEntry> reference_list = parse_atom_list(references);
    constexpr const char* external = "External media references are not supported";
    if (reference_list.size() != 1) throw EngineError(external);
    if (read_be_u32(dref, 4) != 1) throw EngineError(external);
    // QuickTime writers say "this file" with an `alis` entry where MP4 writers use `url `;
    // either counts only with its self-reference flag set.
    const FourCC reference_type = reference_list.front().type;
    if (reference_type != FourCC("url ") && reference_type != FourCC("alis")) throw EngineError(external);
    if ((read_be_u32(atom_payload(references, reference_list.front()), 0) & 1) == 0) throw EngineError(external);

    if (read_data_reference_index(stsd) != 1) throw EngineError("Unsupported sample data reference");

    track.track_bytes.assign(trak_atom.begin(), trak_atom.end());
    return track;
}

ByteView find_sample_table(ByteView trak_atom) {
    const ByteView trak = whole_atom_payload(trak_atom);
    return find_required_atom(find_required_atom(find_required_atom(trak, "mdia"), "minf"), "stbl");
}

std::vector<std::uint64_t> read_chunk_offsets(ByteView trak_atom) {
    const ByteView stbl = find_sample_table(trak_atom);
    ByteView table;
    std::uint64_t width = 4;
    if (const std::optional<ByteView> stco = find_optional_atom(stbl, "stco")) {
        table = *stco;
    } else {
        table = find_required_atom(stbl, "co64");
        width = 8;
    }
    require_length(table, 8);
    const std::uint64_t count = read_be_u32(table, 4);
    if (table.size() != 8 + width * count) throw EngineError("Invalid chunk offset table");
    std::vector<std::uint64_t> offsets;
    offsets.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        offsets.push_back(width == 4 ? read_be_u32(table, 8 + 4 * i) : read_be_u64(table, 8 + 8 * i));
    return offsets;
}

void validate_sample_tables(const TrackInfo& track, const std::vector<MediaRange>& media_ranges) {
    validate_sample_tables(track, MediaRangeLookup(media_ranges));
}

void validate_sample_tables(const TrackInfo& track, const MediaRangeLookup& media_ranges) {
    const ByteView stbl = find_sample_table(track.track_bytes);

    const ByteView stsz = find_required_atom(stbl, "stsz");
    require_length(stsz, 12);
    const std::uint32_t sample_size = read_be_u32(stsz, 4);
    const std::uint64_t size_count = read_be_u32(stsz, 8);
    if (size_count != track.sample_count) throw EngineError("Invalid sample size table");
    if (stsz.size() != (sample_size != 0 ? 12 : 12 + 4 * size_count)) throw EngineError("Invalid sample size table");

    const ByteView stsc = find_required_atom(stbl, "stsc");
    require_length(stsc, 8);
    const std::uint64_t mapping_count = read_be_u32(stsc, 4);
    if (mapping_count == 0 || stsc.size() != 8 + 12 * mapping_count)
        throw EngineError("Invalid sample-to-chunk table");

    const std::vector<std::uint64_t> chunk_offsets = read_chunk_offsets(track.track_bytes);
    const std::uint64_t chunk_count = chunk_offsets.size();

    constexpr const char* bad_mapping = "Invalid sample-to-chunk mapping";
    std::vector<SampleToChunkEntry> mapping;
    mapping.reserve(mapping_count);
    for (std::uint64_t i = 0; i < mapping_count; ++i) {
        SampleToChunkEntry entry{read_be_u32(stsc, 8 + 12 * i), read_be_u32(stsc, 12 + 12 * i)};
        const std::uint32_t description_index = read_be_u32(stsc, 16 + 12 * i);
        if (entry.first_chunk == 0 || entry.samples_per_chunk == 0) throw EngineError(bad_mapping);
        if (description_index != 1) throw EngineError(bad_mapping);
        if (entry.first_chunk > chunk_count) throw EngineError(bad_mapping);
        if (i == 0 ? entry.first_chunk != 1 : entry.first_chunk <= mapping.back().first_chunk)
            throw EngineError(bad_mapping);
        mapping.push_back(entry);
    }

    std::uint64_t assigned = 0;
    std::size_t current = 0;
    for (std::uint64_t k = 1; k <= chunk_count; ++k) {
        while (current + 1 < mapping.size() && k >= mapping[current + 1].first_chunk) ++current;
        const std::uint64_t per_chunk = mapping[current].samples_per_chunk;
        if (per_chunk > size_count - assigned) throw EngineError("Too many chunk samples");
        std::uint64_t length = 0;
        if (sample_size != 0) {
            length = per_chunk * sample_size;
        } else {
            for (std::uint64_t i = 0; i < per_chunk; ++i) {
                const std::uint32_t size = read_be_u32(stsz, 12 + 4 * (assigned + i));
                if (length > std::numeric_limits<std::uint64_t>::max() - size) throw EngineError("Chunk size overflow");
                length += size;
            }
        }
        const std::uint64_t offset = chunk_offsets[k - 1];
        if (offset > std::numeric_limits<std::uint64_t>::max() - length) throw EngineError("Chunk offset overflow");
        const std::uint64_t end = offset + length;
        if (!media_ranges.holds(offset, end)) throw EngineError("Sample points outside local media data");
        assigned += per_chunk;
    }
    if (assigned != size_count) throw EngineError("Missing chunk samples");
}

}  // namespace tavrel::engine
