/*
 * Turns an open movie file into a MovieInfo or throws EngineError at the first thing it can't
 * accept. The top-level scan supplies atom positions; these locate the one `moov`, which is loaded
 * whole and parsed into tracks, and the `mdat` ranges that samples must fall in. Movie-wide checks
 * run before the sample tables are read, because walking those tables costs more. Tracks hold
 * views into movie_metadata, so that buffer must be filled before parsing and left alone
 * afterwards.
 */
#include "movie_reader.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <unordered_set>

#include "engine_error.hpp"
#include "timecode_track.hpp"

namespace tavrel::engine {
namespace {

// The movie header's creation time; an unknown version or a zero time scale is refused.
std::uint64_t read_creation_time(ByteView mvhd) {
    // The emptiness test comes first so that the version byte exists when it is read. Version 1
    // widens the creation and modification times to 8 bytes each, which moves the time scale from
    // offset 12 to 20.
    if (mvhd.empty() || mvhd[0] > 1) throw EngineError("Unsupported movie header version");
    const bool v1 = mvhd[0] == 1;
    const std::uint64_t creation_time = v1 ? read_be_u64(mvhd, 4) : read_be_u32(mvhd, 4);
    if (read_be_u32(mvhd, v1 ? 20 : 12) == 0) throw EngineError("Invalid movie time scale");
    return creation_time;
}

// The primary video track's edit list must be absent or one plain edit.
void check_video_edit_list(const std::optional<ByteView>& edts) {
    if (!edts) return;
    const ByteView elst = find_required_atom(*edts, "elst");
    if (elst.empty() || elst[0] > 1) throw EngineError("Unsupported edit list version");
    const bool v1 = elst[0] == 1;
    // Entries start at offset 8 with a duration, so the first media time sits at 12 with 4-byte
    // fields and at 16 with 8-byte ones. It is read unsigned: the -1 that marks an empty edit
    // becomes a huge value and is refused as non-zero.
    const std::uint64_t media_time = v1 ? read_be_u64(elst, 16) : read_be_u32(elst, 12);
    const std::uint32_t entry_count = read_be_u32(elst, 4);
    constexpr const char* trimmed = "Trimmed or complex video edit lists are not supported yet";
    if (entry_count != 1 || media_time != 0) throw EngineError(trimmed);
    // The rate is 16.16 fixed point, so 0x10000 is normal speed, 1.0.
    if (read_be_u32(elst, v1 ? 24 : 16) != 0x10000) throw EngineError(trimmed);
}

// Reads the top-level headers through one buffer: the headers of many small atoms cost one read
// together, and a large atom is skipped without reading any of it.
class HeaderWindow {
public:
    // No larger than the file, and not cleared first: every byte used is read into it.
    HeaderWindow(const File& file, std::uint64_t file_size)
        : file_(file),
          capacity_(static_cast<std::size_t>(std::clamp<std::uint64_t>(file_size, 8, top_level_header_buffer_size))),
          buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_)) {}

    // The `count` bytes at `position`, read together with what follows when they are not all in
    // the buffer. "failed to fill whole buffer" when the file ends first.
    std::span<const std::uint8_t> bytes_at(std::uint64_t position, std::size_t count) {
        // With a full 65536-byte window starting at 0, a request for 8 bytes at 65532 ends at
        // 65540, so the window is reloaded from 65532. The second test then fails only if the file
        // itself ran out.
        if (position < start_ || position + count > start_ + length_) refill(position);
        if (position + count > start_ + length_) throw EngineError("failed to fill whole buffer");
        return std::span<const std::uint8_t>(buffer_.get() + (position - start_), count);
    }

private:
    void refill(std::uint64_t position) {
        start_ = position;
        length_ = 0;
        // One read may return fewer bytes than asked, so reading goes on until the window is full
        // or a read returns 0. A partly filled window is valid; bytes_at checks against length_,
        // not capacity_.
        while (length_ < capacity_) {
            const std::size_t count =
                file_.read_some_at(start_ + length_, std::span(buffer_.get() + length_, capacity_ - length_));
            if (count == 0) break;
            length_ += count;
        }
    }

    const File& file_;
    // Must stay declared before buffer_, whose initializer uses it: members are initialized in
    // declaration order.
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
};

}  // namespace

std::vector<AtomEntry> scan_top_level_atoms(const File& file, std::uint64_t file_size) {
    std::vector<AtomEntry> atoms;
    // Room for as many atoms as the file can hold, bounded by the limit: address space only until
    // used, and a file of many small atoms is not copied again and again as the list grows.
    atoms.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(file_size / 8, max_top_level_atoms)));
    HeaderWindow headers(file, file_size);
    std::uint64_t position = 0;
    while (position < file_size) {
        // Tested only while bytes remain, so a file holding exactly the limit is accepted.
        if (atoms.size() == max_top_level_atoms) throw EngineError("Too many top-level movie atoms");
        const std::uint64_t remaining = file_size - position;
        if (remaining < 8) throw EngineError("Truncated movie atom header");
        std::span<const std::uint8_t> header = headers.bytes_at(position, 8);
        if (is_open_ended(header)) throw EngineError("Open-ended movie atoms are not supported yet");
        // A refill overwrites the bytes that earlier spans view, so the 8-byte header is replaced
        // by the 16-byte one, not used beside it.
        if (has_extended_size(header)) header = headers.bytes_at(position, 16);
        const AtomEntry entry = decode_atom_header(header, position, remaining);
        atoms.push_back(entry);
        position += entry.size;
    }
    return atoms;
}

bool has_bad_track_ids(const std::vector<TrackInfo>& tracks) {
    std::unordered_set<std::uint32_t> seen;
    seen.reserve(tracks.size());
    // insert reports false in `second` when the identifier is already in the set, which catches
    // the repeat in one pass.
    for (const TrackInfo& track : tracks)
        if (track.track_id == 0 || !seen.insert(track.track_id).second) return true;
    return false;
}

bool is_attached_picture(const TrackInfo& track) {
    return track.sample_entry_type == FourCC("jpeg") && track.sample_count == 1;
}

std::vector<std::size_t> find_primary_video_tracks(const std::vector<TrackInfo>& tracks) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].handler_type == FourCC("vide") && !is_attached_picture(tracks[i])) positions.push_back(i);
    return positions;
}

// Ranges are half-open and leave the header out: an atom at offset 100 with an 8-byte header and
// size 50 gives [108, 150).
std::vector<MediaRange> local_media_ranges(const std::vector<AtomEntry>& top_level_atoms) {
    std::vector<MediaRange> ranges;
    ranges.reserve(static_cast<std::size_t>(std::count_if(top_level_atoms.begin(), top_level_atoms.end(),
                                                          [](const AtomEntry& atom) { return atom.type == FourCC("mdat"); })));
    for (const AtomEntry& atom : top_level_atoms)
        if (atom.type == FourCC("mdat")) ranges.push_back({atom.offset + atom.header_length, atom.offset + atom.size});
    return ranges;
}

MovieInfo read_movie(const std::filesystem::path& path) { return read_movie(File::open_read(path)); }

MovieInfo read_movie(File file) {
    MovieInfo movie;
    movie.source = std::move(file);
    // The stamp comes from the open file before anything is read, and its size bounds the whole
    // scan.
    movie.opened_stamp = movie.source.stamp();
    movie.file_size = movie.opened_stamp.size;
    movie.top_level_atoms = scan_top_level_atoms(movie.source, movie.file_size);

    // Points into top_level_atoms, so that vector must not change while moov is in use.
    const AtomEntry* moov = nullptr;
    std::size_t moov_count = 0;
    for (const AtomEntry& atom : movie.top_level_atoms) {
        if (atom.type == FourCC("moov")) {
            moov = &atom;
            ++moov_count;
        }
    }
    if (moov_count != 1) throw EngineError("Expected one movie metadata atom");
    for (const AtomEntry& atom : movie.top_level_atoms)
        if (atom.type == FourCC("moof") || atom.type == FourCC("mfra"))
            throw EngineError("Fragmented movies are not supported yet");
    // Checked before the resize below, so the size field can't demand a larger allocation.
    if (moov->size > max_movie_metadata_size) throw EngineError("Movie metadata exceeds the 128 MB safety limit");

    movie.movie_metadata.resize(moov->payload_size());
    movie.source.read_exact_at(moov->payload_offset(), movie.movie_metadata);
    const ByteView metadata = movie.movie_metadata;
    // Child offsets count from the start of the `moov` payload, not of the file; parse_track
    // slices the same view with them.
    const AtomChildren children(metadata);
    for (const AtomEntry& child : children.entries())
        if (child.type == FourCC("cmov") || child.type == FourCC("mvex"))
            throw EngineError("Fragmented or compressed movie metadata is not supported yet");

    movie.creation_time = read_creation_time(children.required("mvhd"));

    for (const AtomEntry& child : children.entries())
        if (child.type == FourCC("trak")) movie.tracks.push_back(parse_track(child, metadata));

    if (has_bad_track_ids(movie.tracks)) throw EngineError("Duplicate or invalid track identifiers");
    const std::vector<std::size_t> candidates = find_primary_video_tracks(movie.tracks);
    if (candidates.size() != 1) throw EngineError("Expected one primary video track");
    movie.video_index = candidates.front();
    const TrackInfo& video = movie.tracks[movie.video_index];
    // Zero is the mark for differing durations, and refusing it here also keeps the division below
    // from dividing by zero.
    if (video.constant_sample_duration == 0) throw EngineError("Variable frame rate movies are not supported yet");
    // Time units per second over units per frame: 30000 / 1001 gives about 29.97. Both limits, 1
    // and 99, are themselves accepted.
    const double rate =
        static_cast<double>(video.media_time_scale) / static_cast<double>(video.constant_sample_duration);
    if (rate < 1.0 || rate > 99.0) throw EngineError("Unsupported frame rate");
    // One encrypted track of either kind refuses the movie, even when it isn't the primary video.
    for (const TrackInfo& track : movie.tracks)
        if (track.sample_entry_type == FourCC("encv") || track.sample_entry_type == FourCC("enca"))
            throw EngineError("Encrypted media is not supported");
    movie.video_edits = find_optional_atom(video.payload, "edts");
    check_video_edit_list(movie.video_edits);

    // Built once and shared by the tracks, so the ranges are not copied or sorted again for each.
    const MediaRangeLookup ranges(local_media_ranges(movie.top_level_atoms));
    for (TrackInfo& track : movie.tracks) {
        // validate_sample_tables works from track.tables, so they must be stored before it is
        // called.
        track.tables = read_sample_tables(track);
        validate_sample_tables(track, ranges);
    }

    movie.start_timecode = read_timecode_track(movie.tracks, movie.video_index, movie.source);
    return movie;
}

}  // namespace tavrel::engine
