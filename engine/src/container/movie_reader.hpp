#pragma once
// Opens one movie and either describes it or refuses it with one message. Reads only
// the top-level atom headers and the `moov` atom, never the media data.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "atom.hpp"
#include "platform_file.hpp"
#include "track.hpp"

namespace tavrel::engine {

struct MovieInfo {
    std::vector<AtomEntry> top_level_atoms;     // file order; offsets are file positions
    Bytes movie_metadata;                        // the `moov` payload, header excluded
    std::vector<TrackInfo> tracks;               // one per `trak` child of `moov`, in order, viewing movie_metadata
    std::optional<ByteView> video_edits;         // the primary video track's `edts` payload, when it has one
    std::optional<std::string> start_timecode;   // nothing when there is no timecode track
    File source;                                 // open for reading while the MovieInfo lives
    std::uint64_t file_size = 0;                 // when it was opened
    FileStamp opened_stamp;                      // size and modification time when it was opened
    std::size_t video_index = 0;                 // the primary video track in `tracks`
    std::uint64_t creation_time = 0;             // seconds since 1904-01-01 00:00 UTC
};

// The `moov` atom may be at most this long, header included.
inline constexpr std::uint64_t max_movie_metadata_size = 128ull * 1024 * 1024;
// At most this many top-level atoms in one file.
inline constexpr std::size_t max_top_level_atoms = 100'001;

MovieInfo read_movie(const std::filesystem::path& path);
// The same for a file already open for reading, which the MovieInfo then owns.
MovieInfo read_movie(File file);

// The top-level headers are read through a buffer of this many bytes, refilled only where the
// next header lies outside it.
inline constexpr std::size_t top_level_header_buffer_size = 64 * 1024;

// Every top-level atom of an open file, reading only their headers; the atoms must cover
// the file exactly.
std::vector<AtomEntry> scan_top_level_atoms(const File& file, std::uint64_t file_size);

// True when a track identifier is 0 or occurs twice.
bool has_bad_track_ids(const std::vector<TrackInfo>& tracks);
// A `jpeg` track of exactly one sample (cover art), whatever its handler.
bool is_attached_picture(const TrackInfo& track);
// Positions of the `vide` tracks that are not attached pictures, in list order.
std::vector<std::size_t> find_primary_video_tracks(const std::vector<TrackInfo>& tracks);
// The payload of every top-level `mdat`, in file order.
std::vector<MediaRange> local_media_ranges(const std::vector<AtomEntry>& top_level_atoms);

}  // namespace tavrel::engine
