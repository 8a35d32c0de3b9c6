#pragma once
// Builds small QuickTime movies in memory for tests.
//
// Two layers:
//  1. `MovieSpec` / `TrackSpec`: options with defaults that describe a valid movie
//     (ftyp, mdat with every sample, moov with mvhd and one trak per TrackSpec).
//     `build_movie` lays it out and fills in the chunk offsets.
//  2. `Movie`: the result as a mutable tree of `Atom`s. A test breaks a rule by editing
//     the tree (a field with put_u32, a child removed or renamed, a size field forced)
//     and then serialises it with `bytes()` or `write()`.
//
// By default the mdat comes before the moov, so editing anything inside the moov never
// moves media data and the chunk offsets stay right.
//
// Example: a movie whose video tkhd has version 2
//     Movie movie = build_movie();
//     movie.trak(0).at("tkhd").payload[0] = 2;
//     movie.write(dir / "bad.mov");
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "atom.hpp"
#include "track.hpp"

namespace tavrel::test {

using engine::Bytes;
using engine::FourCC;

// One atom: header, then `payload`, then every child in order. A container whose payload
// starts with fields (stsd, dref: version, flags and an entry count) keeps them in `payload`.
struct Atom {
    FourCC type;
    Bytes payload;
    std::vector<Atom> children;
    bool extended_header = false;                  // 16-byte header with a 64-bit size
    std::optional<std::uint32_t> size_field;       // written instead of the true 32-bit size field
    std::optional<std::uint64_t> extended_size;    // written instead of the true 64-bit size

    Atom() = default;
    Atom(FourCC type, Bytes payload = {}, std::vector<Atom> children = {});

    std::uint64_t size() const;  // the true length, header included
    Bytes bytes() const;

    // The first child of each type along a path such as "mdia/minf/stbl/stsz".
    // Throws std::runtime_error when a step is missing.
    Atom& at(std::string_view path);
    const Atom& at(std::string_view path) const;
    Atom* find(FourCC type, std::size_t nth = 0);
    std::size_t count(FourCC type) const;
    void remove(FourCC type);  // every child of that type
    Atom& add(Atom child);     // appended as the last child
};

// Big-endian writes over existing bytes (the range must already exist).
void put_u8(Bytes& bytes, std::size_t offset, std::uint8_t value);
void put_u16(Bytes& bytes, std::size_t offset, std::uint16_t value);
void put_u32(Bytes& bytes, std::size_t offset, std::uint32_t value);
void put_u64(Bytes& bytes, std::size_t offset, std::uint64_t value);
// Big-endian 32-bit values one after the other.
Bytes be32(std::initializer_list<std::uint32_t> values);

struct EditEntry {
    std::uint64_t segment_duration = 0;
    std::uint64_t media_time = 0;
    std::uint32_t media_rate = 0x10000;
};

struct EditSpec {
    std::uint8_t version = 0;
    std::vector<EditEntry> entries = {EditEntry{}};
    std::optional<std::uint32_t> entry_count;  // written instead of entries.size()
};

// An edit list of these entries (by default one plain edit: media time 0, rate 1.0).
EditSpec edit_list(std::vector<EditEntry> entries = {EditEntry{}}, std::uint8_t version = 0);

struct TrackSpec {
    FourCC handler = "vide";
    FourCC sample_entry = "avc1";
    std::optional<std::uint32_t> track_id;  // default: position in the movie + 1
    std::uint32_t time_scale = 30000;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> timing = {{10, 1001}};  // stts (count, delta)
    std::optional<std::uint64_t> media_duration;  // default: the stts total
    // One size per sample (the stts total); empty: sample i has 16 + i bytes.
    std::vector<std::uint32_t> sample_sizes;
    bool constant_size = false;  // stsz with one size for all (sample_sizes all equal)
    std::uint32_t samples_per_chunk = 4;  // the last chunk takes the rest
    bool co64 = false;
    std::uint8_t tkhd_version = 0;
    std::uint8_t mdhd_version = 0;
    std::uint16_t width = 1920;  // visual sample entries only
    std::uint16_t height = 1080;
    std::optional<EditSpec> edit;  // an edts/elst; none by default
    Bytes sample_data;             // every sample's bytes in order; default a filler pattern
    Bytes sample_entry_body;       // the sample entry after its 8-byte header; default by type
    FourCC data_reference = "url ";  // the one `dref` entry, with its flag 1 (media in this file)
    std::vector<Atom> extra_children;  // appended to the trak (tref, udta, …)
};

// 10 frames of 30000/1001 `avc1`, variable sample sizes, chunks of 4.
TrackSpec video_track(std::uint32_t time_scale = 30000, std::uint32_t frame_duration = 1001,
                      std::uint32_t frames = 10);
// 0.4 s of 16-bit mono at 48 kHz (`sowt`, one size for all samples); `mp4a` works too.
TrackSpec sound_track(FourCC sample_entry = "sowt");
// A QuickTime timecode track: one 4-byte sample holding `frame_number`, whose duration
// is `duration` (normally the video's media duration) in `time_scale` units.
TrackSpec timecode_track(std::uint32_t frame_number, std::uint32_t time_scale = 30000,
                         std::uint32_t frame_duration = 1001, std::uint8_t frames = 30, std::uint32_t flags = 0,
                         std::uint32_t duration = 10010);
// A one-sample `jpeg` track with handler `vide` (cover art).
TrackSpec cover_art_track();
// A `tx3g` subtitle track as ffmpeg writes it into an MP4: two cues of 0.2 s, then a last
// sample of duration 0.
TrackSpec subtitle_track();

// The 36-byte timecode sample entry body (after its 8-byte header), as the reader expects it.
Bytes timecode_entry_body(std::uint32_t flags, std::uint32_t time_scale, std::uint32_t frame_duration,
                          std::uint8_t frames);

struct MovieSpec {
    std::vector<TrackSpec> tracks = {video_track()};
    std::uint8_t mvhd_version = 0;
    std::uint64_t creation_time = 0;  // seconds since 1904
    std::uint32_t time_scale = 1000;  // movie header
    bool moov_first = false;          // "fast start" layout: ftyp, moov, mdat
    bool mdat_extended_header = false;
    std::vector<Atom> before_mdat;    // top-level atoms placed right before the mdat
};

struct Movie {
    std::vector<Atom> top;  // the top-level atoms in file order

    Atom& top_atom(FourCC type);  // the first of that type
    const Atom& top_atom(FourCC type) const;
    Atom& moov() { return top_atom("moov"); }
    const Atom& moov() const { return top_atom("moov"); }
    Atom& mdat() { return top_atom("mdat"); }
    Atom& trak(std::size_t index);  // the index-th trak child of moov
    // The absolute file position of the first byte of the mdat payload.
    std::uint64_t mdat_payload_offset() const;

    Bytes bytes() const;
    void write(const std::filesystem::path& path) const;
};

Movie build_movie(const MovieSpec& spec = {});

// A parsed-track record with only the fields that track-list rules look at.
engine::TrackInfo track_info(engine::FourCC handler, engine::FourCC entry, std::uint32_t id,
                             std::uint64_t samples = 300);

}  // namespace tavrel::test
