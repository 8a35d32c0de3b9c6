/*
 * Rebuilds the movie atom around a new timecode track. An identifier is chosen first, the video
 * trak is rebuilt to refer to it, and build_new_movie_atom then walks the source's children,
 * swapping in the new header and video trak and dropping old timecode traks. The same identifier
 * must go into all these steps, or the reference, the header and the appended track disagree.
 * untouched_tracks serves the comparison after the write.
 */
#include "movie_rebuild.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "engine_error.hpp"

namespace tavrel::engine {
namespace {

constexpr FourCC timecode_type("tmcd");
constexpr std::uint32_t max_track_id = std::numeric_limits<std::uint32_t>::max();

// An atom copied into a rebuilt parent. One whose size field is 0 runs to the end of its
// parent and would swallow what the rebuild appends after it, so it gets its real size.
Bytes copied_entry(ByteView range, const AtomEntry& entry) {
    if (read_be_u32(range, entry.offset) == 0) return make_atom(entry.type, atom_payload(range, entry));
    const ByteView whole = checked_slice(range, entry.offset, entry.size);
    return Bytes(whole.begin(), whole.end());
}

Bytes timecode_reference(std::uint32_t timecode_track_id) {
    Bytes payload;
    append_be_u32(payload, timecode_track_id);
    return make_atom(timecode_type, payload);
}

}  // namespace

std::uint32_t new_timecode_track_id(const std::vector<TrackInfo>& tracks) {
    std::uint32_t largest = 0;
    for (const TrackInfo& track : tracks) {
        // The old track is left out of the rebuilt movie, so reusing its identifier keeps
        // references from other, unchanged tracks pointing at a timecode track.
        if (track.sample_entry_type == timecode_type) return track.track_id;
        largest = std::max(largest, track.track_id);
    }
    // Identifiers 1, 2 and 5 give 6, but above the 32-bit maximum the sum would wrap to 0.
    if (largest == max_track_id) throw EngineError("Track identifier overflow");
    return largest + 1;
}

Bytes rebuild_video_trak(ByteView video_trak, std::uint32_t timecode_track_id) {
    // Looked up first so that two `tref` children are refused rather than both rebuilt.
    const AtomChildren trak(video_trak);
    const bool has_tref = trak.optional("tref").has_value();
    std::vector<Bytes> children;
    for (const AtomEntry& child : trak.entries()) {
        if (child.type != FourCC("tref")) {
            children.push_back(copied_entry(video_trak, child));
            continue;
        }
        const ByteView tref = atom_payload(video_trak, child);
        std::vector<Bytes> references;
        for (const AtomEntry& reference : parse_atom_list(tref)) {
            // Other reference types keep their order and the new one goes last: chap, tmcd, hint
            // comes out as chap, hint, tmcd.
            if (reference.type == timecode_type) continue;
            references.push_back(copied_entry(tref, reference));
        }
        references.push_back(timecode_reference(timecode_track_id));
        children.push_back(make_container_atom("tref", references));
    }
    if (!has_tref) children.push_back(make_container_atom("tref", {timecode_reference(timecode_track_id)}));
    return make_container_atom("trak", children);
}

Bytes rebuild_movie_header(ByteView mvhd, std::uint32_t timecode_track_id) {
    // One above the maximum would wrap to 0 and then lose to the stored value in the std::max
    // below.
    if (timecode_track_id == max_track_id) throw EngineError("Track identifier overflow");
    if (mvhd.size() < 4) throw EngineError("Truncated movie metadata");
    // The next track identifier is the last field of the header, so counting back from the end
    // works for both the 32-bit and the 64-bit time layout.
    const std::size_t next_id_offset = mvhd.size() - 4;
    // A stored value that is already high enough stays. For track 3, a stored 3 becomes 4 and a
    // stored 9 remains 9.
    const std::uint32_t next_id = std::max(read_be_u32(mvhd, next_id_offset), timecode_track_id + 1);
    Bytes payload(mvhd.begin(), mvhd.begin() + static_cast<std::ptrdiff_t>(next_id_offset));
    append_be_u32(payload, next_id);
    return make_atom("mvhd", payload);
}

Bytes build_new_movie_atom(const MovieInfo& movie, ByteView rebuilt_video_trak, ByteView timecode_trak,
                           std::uint32_t timecode_track_id) {
    const ByteView metadata = movie.movie_metadata;
    std::vector<Bytes> children;
    std::size_t track_index = 0;
    for (const AtomEntry& child : parse_atom_list(metadata)) {
        if (child.type == FourCC("mvhd")) {
            children.push_back(rebuild_movie_header(atom_payload(metadata, child), timecode_track_id));
            continue;
        }
        if (child.type == FourCC("trak")) {
            // Counts trak children only and relies on movie.tracks having the same order. It must
            // advance for replaced and dropped traks too, or later ones would be matched to the
            // wrong entry.
            const std::size_t index = track_index++;
            if (index == movie.video_index) {
                children.emplace_back(rebuilt_video_trak.begin(), rebuilt_video_trak.end());
                continue;
            }
            if (movie.tracks.at(index).sample_entry_type == timecode_type) continue;
        }
        children.push_back(copied_entry(metadata, child));
    }
    children.emplace_back(timecode_trak.begin(), timecode_trak.end());
    return make_container_atom("moov", children);
}

std::vector<std::reference_wrapper<const TrackInfo>> untouched_tracks(const std::vector<TrackInfo>& tracks,
                                                                      const TrackInfo& source_video) {
    // The result refers into the caller's vector, which must outlive it and must not be resized
    // meanwhile.
    std::vector<std::reference_wrapper<const TrackInfo>> kept;
    for (const TrackInfo& track : tracks)
        if (track.sample_entry_type != timecode_type && track.track_id != source_video.track_id)
            kept.emplace_back(track);
    return kept;
}

}  // namespace tavrel::engine
