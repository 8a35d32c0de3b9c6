/*
 * Turns a MovieSpec into an editable tree of atoms and serialises that tree to bytes or a file.
 * build_movie first joins the tracks' sample bytes into one mdat payload and notes where each
 * track starts, then derives the chunk offsets from those starts and the position of the mdat, and
 * passes them to track_atom, which writes the trak. Offsets are fixed at that moment: a later edit
 * that changes the length of anything ahead of the mdat leaves them at the old positions. Forced
 * size fields alter the bytes written, not the positions computed.
 */
#include "movie_builder.hpp"

#include <algorithm>
#include <fstream>
#include <numeric>
#include <stdexcept>

namespace tavrel::test {
namespace {

using engine::append_be_u16;
using engine::append_be_u32;
using engine::append_be_u64;
using engine::append_bytes;

void append_zeros(Bytes& out, std::size_t count) { out.resize(out.size() + count); }

// The identity transform: 0x10000 is 1.0 in 16.16 fixed point, and the last value is 1.0 in the
// 2.30 format that the matrix's third column uses.
void append_matrix(Bytes& out) {
    for (std::uint32_t value : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) append_be_u32(out, value);
}

// The version takes the top byte and the flags the lower 24 bits of one big-endian word, so
// version 1 with flags 7 gives 01 00 00 07. Higher flag bits are masked off so that they cannot
// alter the version.
Bytes full_box(std::uint8_t version, std::uint32_t flags) {
    Bytes out;
    append_be_u32(out, (static_cast<std::uint32_t>(version) << 24) | (flags & 0xFFFFFF));
    return out;
}

// Goes by the sample entry alone, so a track with one of these codecs gets picture dimensions and
// a visual entry body even when its handler is not vide.
bool is_visual(FourCC type) {
    return type == FourCC("avc1") || type == FourCC("avc3") || type == FourCC("hvc1") || type == FourCC("hev1") ||
           type == FourCC("jpeg") || type == FourCC("mp4v") || type == FourCC("apch") || type == FourCC("apcn") ||
           type == FourCC("encv");
}

// The fields come to 78 bytes. Readers find width and height by position, at offsets 24 and 26, so
// no field before them may change length.
Bytes visual_entry_body(std::uint16_t width, std::uint16_t height) {
    Bytes out;
    append_zeros(out, 6);
    append_be_u16(out, 1);  // data reference index
    append_zeros(out, 16);  // pre-defined and reserved
    append_be_u16(out, width);
    append_be_u16(out, height);
    append_be_u32(out, 0x00480000);  // 72 dpi
    append_be_u32(out, 0x00480000);
    append_be_u32(out, 0);
    append_be_u16(out, 1);   // frame count
    append_zeros(out, 32);   // compressor name
    append_be_u16(out, 0x18);
    append_be_u16(out, 0xFFFF);
    return out;
}

Bytes sound_entry_body() {
    Bytes out;
    append_zeros(out, 6);
    append_be_u16(out, 1);  // data reference index
    append_zeros(out, 8);   // version, revision, vendor
    append_be_u16(out, 1);  // channels
    append_be_u16(out, 16);
    append_zeros(out, 4);   // compression id, packet size
    // The rate is 16.16 fixed point. The unsigned literal matters: 48000 << 16 is 3145728000,
    // which fits in 32 bits but not in a signed int.
    append_be_u32(out, 48000u << 16);
    return out;
}

Bytes generic_entry_body() {
    Bytes out;
    append_zeros(out, 6);
    append_be_u16(out, 1);
    return out;
}

std::uint64_t stts_total_samples(const TrackSpec& track) {
    std::uint64_t total = 0;
    for (const auto& [count, delta] : track.timing) total += count;
    return total;
}

std::uint64_t stts_total_duration(const TrackSpec& track) {
    std::uint64_t total = 0;
    // Widened before the multiplication, because a 32-bit product would wrap, for example with
    // 100000 samples of 100000 ticks.
    for (const auto& [count, delta] : track.timing) total += static_cast<std::uint64_t>(count) * delta;
    return total;
}

// The common source of sizes for stsz, stsc, the chunk offsets and the filler data. Explicit sizes
// win, and their number then sets the sample count in those tables while stts still follows the
// timing, so a test that sets both decides whether they agree. The default sizes 16, 17, 18 and so
// on add up to 205 bytes for ten samples.
std::vector<std::uint32_t> sample_sizes_of(const TrackSpec& track) {
    if (!track.sample_sizes.empty()) return track.sample_sizes;
    std::vector<std::uint32_t> sizes(stts_total_samples(track));
    for (std::size_t i = 0; i < sizes.size(); ++i) sizes[i] = static_cast<std::uint32_t>(16 + i);
    return sizes;
}

Bytes sample_bytes_of(const TrackSpec& track) {
    // Supplied bytes are used as they are. Their length is not compared with the sample sizes, so
    // the caller has to keep the two in step.
    if (!track.sample_data.empty()) return track.sample_data;
    const std::vector<std::uint32_t> sizes = sample_sizes_of(track);
    const std::uint64_t total = std::accumulate(sizes.begin(), sizes.end(), std::uint64_t{0});
    Bytes data(total);
    // The factor is odd, so the pattern runs through all 256 byte values (1, 8, 15, 22 and so on)
    // before it repeats, and a read that starts a few bytes off gives different data.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return data;
}

// Chooses the media header by handler. Handlers without a branch of their own, such as the sbtl of
// subtitle_track, get a bare nmhd.
Atom media_header_atom(const TrackSpec& track) {
    if (track.handler == FourCC("vide")) return Atom("vmhd", Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    if (track.handler == FourCC("soun")) return Atom("smhd", Bytes(8, 0));
    if (track.handler == FourCC("tmcd")) {
        Bytes gmin = full_box(0, 0);
        append_be_u16(gmin, 0x40);
        for (int i = 0; i < 3; ++i) append_be_u16(gmin, 0x8000);
        append_zeros(gmin, 4);
        Bytes tcmi = full_box(0, 0);
        append_be_u16(tcmi, 0);
        append_be_u16(tcmi, 0);
        append_be_u16(tcmi, 12);
        append_zeros(tcmi, 6);
        append_zeros(tcmi, 6);
        append_be_u16(tcmi, 0xFFFF);
        append_be_u16(tcmi, 0xFFFF);
        append_be_u16(tcmi, 0xFFFF);
        return Atom("gmhd", {}, {Atom("gmin", gmin), Atom("tmcd", {}, {Atom("tcmi", tcmi)})});
    }
    return Atom("nmhd", full_box(0, 0));
}

Atom handler_atom(FourCC handler) {
    Bytes payload = full_box(0, 0);
    append_be_u32(payload, 0);
    append_bytes(payload, handler.bytes);
    append_zeros(payload, 12);
    const std::string_view name = "TestHandler";
    payload.insert(payload.end(), name.begin(), name.end());
    payload.push_back(0);
    return Atom("hdlr", payload);
}

// A trak with the given chunk offsets (absolute file positions).
Atom track_atom(const TrackSpec& track, std::uint32_t track_id, std::uint64_t movie_duration,
                const std::vector<std::uint64_t>& chunk_offsets) {
    // Counted in the track's own time scale and stored in mdhd, whereas movie_duration is in the
    // movie header's units and goes into tkhd. An override leaves the stts entries alone.
    const std::uint64_t media_duration = track.media_duration.value_or(stts_total_duration(track));
    const bool visual = is_visual(track.sample_entry) || track.handler == FourCC("vide");

    // Flags 1, 2 and 4 together: the track is enabled, used in the movie and used in the preview.
    Bytes tkhd = full_box(track.tkhd_version, 0x7);
    // Version 1 has 64-bit times and duration. Any other number is still written as the version
    // but with the 32-bit layout, which keeps only the low 32 bits of the duration. mdhd and mvhd
    // follow the same rule.
    if (track.tkhd_version == 1) {
        append_be_u64(tkhd, 0);
        append_be_u64(tkhd, 0);
        append_be_u32(tkhd, track_id);
        append_be_u32(tkhd, 0);
        append_be_u64(tkhd, movie_duration);
    } else {
        append_be_u32(tkhd, 0);
        append_be_u32(tkhd, 0);
        append_be_u32(tkhd, track_id);
        append_be_u32(tkhd, 0);
        append_be_u32(tkhd, static_cast<std::uint32_t>(movie_duration));
    }
    append_zeros(tkhd, 8);
    append_be_u16(tkhd, 0);                                              // layer
    append_be_u16(tkhd, 0);                                              // alternate group
    append_be_u16(tkhd, track.handler == FourCC("soun") ? 0x100 : 0);    // volume
    append_be_u16(tkhd, 0);
    append_matrix(tkhd);
    // Dimensions are 16.16 fixed point, so 1920 becomes 0x07800000. Without the cast the 16-bit
    // value would be promoted to int, and a width of 32768 or more would overflow the shift.
    append_be_u32(tkhd, visual ? static_cast<std::uint32_t>(track.width) << 16 : 0);
    append_be_u32(tkhd, visual ? static_cast<std::uint32_t>(track.height) << 16 : 0);

    Bytes mdhd = full_box(track.mdhd_version, 0);
    if (track.mdhd_version == 1) {
        append_be_u64(mdhd, 0);
        append_be_u64(mdhd, 0);
        append_be_u32(mdhd, track.time_scale);
        append_be_u64(mdhd, media_duration);
    } else {
        append_be_u32(mdhd, 0);
        append_be_u32(mdhd, 0);
        append_be_u32(mdhd, track.time_scale);
        append_be_u32(mdhd, static_cast<std::uint32_t>(media_duration));
    }
    append_be_u16(mdhd, 0x55C4);  // language "und"
    append_be_u16(mdhd, 0);

    Bytes entry_body = track.sample_entry_body;
    // An empty body asks for the default of the track's kind. The visual test comes first, so a
    // visual sample entry wins over a soun handler.
    if (entry_body.empty()) {
        if (visual)
            entry_body = visual_entry_body(track.width, track.height);
        else if (track.handler == FourCC("soun"))
            entry_body = sound_entry_body();
        else
            entry_body = generic_entry_body();
    }
    Atom stsd("stsd", be32({0, 1}), {Atom(track.sample_entry, entry_body)});

    Bytes stts = be32({0, static_cast<std::uint32_t>(track.timing.size())});
    for (const auto& [count, delta] : track.timing) append_bytes(stts, be32({count, delta}));

    const std::vector<std::uint32_t> sizes = sample_sizes_of(track);
    Bytes stsz = be32({0});
    // A non-zero size word tells readers that all samples share that size and that no table
    // follows; zero announces one size per sample.
    if (track.constant_size) {
        append_bytes(stsz, be32({sizes.empty() ? 0 : sizes.front(), static_cast<std::uint32_t>(sizes.size())}));
    } else {
        append_bytes(stsz, be32({0, static_cast<std::uint32_t>(sizes.size())}));
        for (std::uint32_t size : sizes) append_be_u32(stsz, size);
    }

    // One stsc entry for the full chunks and one for a shorter last chunk.
    const std::uint64_t samples = sizes.size();
    // Must not be zero: it is a divisor here and the loop step for the chunk offsets in
    // build_movie.
    const std::uint64_t per_chunk = track.samples_per_chunk;
    const std::uint64_t full_chunks = samples / per_chunk;
    const std::uint64_t rest = samples % per_chunk;
    Bytes stsc;
    // Each stsc entry opens a run of chunks: first chunk (counted from 1), samples per chunk,
    // sample description index. Ten samples at 4 per chunk make 2 full chunks and a rest of 2, so
    // the runs are (1, 4, 1) and (3, 2, 1).
    if (full_chunks > 0 && rest > 0) {
        stsc = be32({0, 2, 1, static_cast<std::uint32_t>(per_chunk), 1,
                     static_cast<std::uint32_t>(full_chunks + 1), static_cast<std::uint32_t>(rest), 1});
    } else {
        // One run is enough when the chunks are all full or when a single short chunk holds
        // everything: 3 samples at 4 per chunk give (1, 3, 1).
        stsc = be32({0, 1, 1, static_cast<std::uint32_t>(full_chunks > 0 ? per_chunk : rest), 1});
    }

    Bytes chunk_table = be32({0, static_cast<std::uint32_t>(chunk_offsets.size())});
    for (std::uint64_t offset : chunk_offsets) {
        // stco entries hold the low 32 bits of an offset, co64 entries all 64. The atom's name
        // below has to follow the same flag, since it tells a reader how wide the entries are.
        if (track.co64)
            append_be_u64(chunk_table, offset);
        else
            append_be_u32(chunk_table, static_cast<std::uint32_t>(offset));
    }

    Atom stbl("stbl", {},
              {stsd, Atom("stts", stts), Atom("stsc", stsc), Atom("stsz", stsz),
               Atom(track.co64 ? "co64" : "stco", chunk_table)});
    Atom dinf("dinf", {}, {Atom("dref", be32({0, 1}), {Atom(track.data_reference, be32({1}))})});
    Atom minf("minf", {}, {media_header_atom(track), dinf, stbl});
    Atom mdia("mdia", {}, {Atom("mdhd", mdhd), handler_atom(track.handler), minf});

    Atom trak("trak", {}, {Atom("tkhd", tkhd)});
    if (track.edit) {
        const EditSpec& edit = *track.edit;
        Bytes elst = full_box(edit.version, 0);
        // A forced count changes this field alone; the loop below still writes each entry that
        // exists.
        append_be_u32(elst, edit.entry_count.value_or(static_cast<std::uint32_t>(edit.entries.size())));
        for (const EditEntry& entry : edit.entries) {
            if (edit.version == 1) {
                append_be_u64(elst, entry.segment_duration);
                append_be_u64(elst, entry.media_time);
            } else {
                append_be_u32(elst, static_cast<std::uint32_t>(entry.segment_duration));
                // Cutting to 32 bits turns a 64-bit all-ones media time into a 32-bit one, so the
                // -1 that marks an empty edit survives in version 0.
                append_be_u32(elst, static_cast<std::uint32_t>(entry.media_time));
            }
            append_be_u32(elst, entry.media_rate);
        }
        trak.add(Atom("edts", {}, {Atom("elst", elst)}));
    }
    trak.add(mdia);
    for (const Atom& extra : track.extra_children) trak.add(extra);
    return trak;
}

// creation_time is written twice because the modification time follows it in the header, and both
// get the same value.
Atom movie_header_atom(const MovieSpec& spec, std::uint64_t duration, std::uint32_t next_track_id) {
    Bytes mvhd = full_box(spec.mvhd_version, 0);
    if (spec.mvhd_version == 1) {
        append_be_u64(mvhd, spec.creation_time);
        append_be_u64(mvhd, spec.creation_time);
        append_be_u32(mvhd, spec.time_scale);
        append_be_u64(mvhd, duration);
    } else {
        append_be_u32(mvhd, static_cast<std::uint32_t>(spec.creation_time));
        append_be_u32(mvhd, static_cast<std::uint32_t>(spec.creation_time));
        append_be_u32(mvhd, spec.time_scale);
        append_be_u32(mvhd, static_cast<std::uint32_t>(duration));
    }
    append_be_u32(mvhd, 0x10000);  // rate
    append_be_u16(mvhd, 0x100);    // volume
    append_zeros(mvhd, 10);
    append_matrix(mvhd);
    append_zeros(mvhd, 24);
    append_be_u32(mvhd, next_track_id);
    return Atom("mvhd", mvhd);
}

}  // namespace

Atom::Atom(FourCC type_, Bytes payload_, std::vector<Atom> children_)
    : type(type_), payload(std::move(payload_)), children(std::move(children_)) {}

// Counts what bytes() really emits and ignores size_field and extended_size, so positions summed
// from it stay right even in a movie whose size fields are forced to wrong values.
std::uint64_t Atom::size() const {
    std::uint64_t total = (extended_header ? 16 : 8) + payload.size();
    for (const Atom& child : children) total += child.size();
    return total;
}

// With an extended header the 32-bit field holds 1, the marker for a 64-bit size after the type,
// unless size_field overrides it. Without one, extended_size has no effect. The children serialise
// themselves recursively after the payload.
Bytes Atom::bytes() const {
    Bytes out;
    const std::uint64_t length = size();
    if (extended_header) {
        append_be_u32(out, size_field.value_or(1));
        append_bytes(out, type.bytes);
        append_be_u64(out, extended_size.value_or(length));
    } else {
        append_be_u32(out, size_field.value_or(static_cast<std::uint32_t>(length)));
        append_bytes(out, type.bytes);
    }
    append_bytes(out, payload);
    for (const Atom& child : children) append_bytes(out, child.bytes());
    return out;
}

// nth counts matching children only, because && skips the decrement for other types: find("trak",
// 1) passes the first trak and returns the second. The pointer refers into the children vector, so
// adding or removing children can invalidate it.
Atom* Atom::find(FourCC wanted, std::size_t nth) {
    for (Atom& child : children)
        if (child.type == wanted && nth-- == 0) return &child;
    return nullptr;
}

// Each turn takes four characters and then drops five, the step and its separator; the last step
// has no separator, hence the min. The separator character itself is not checked, and an empty
// path returns this atom.
Atom& Atom::at(std::string_view path) {
    Atom* node = this;
    while (!path.empty()) {
        const std::string_view step = path.substr(0, 4);
        if (step.size() != 4) throw std::runtime_error("atom path steps are four characters");
        const FourCC wanted = FourCC::from(engine::ByteView(reinterpret_cast<const std::uint8_t*>(step.data()), 4));
        node = node->find(wanted);
        if (node == nullptr) throw std::runtime_error("no atom " + std::string(step) + " in the path");
        path.remove_prefix(std::min<std::size_t>(path.size(), 5));
    }
    return *node;
}

const Atom& Atom::at(std::string_view path) const { return const_cast<Atom*>(this)->at(path); }

std::size_t Atom::count(FourCC wanted) const {
    return static_cast<std::size_t>(
        std::count_if(children.begin(), children.end(), [&](const Atom& child) { return child.type == wanted; }));
}

void Atom::remove(FourCC wanted) {
    std::erase_if(children, [&](const Atom& child) { return child.type == wanted; });
}

// The returned reference points at the stored child. Growing the vector can move the siblings, so
// references to them taken earlier must be fetched again.
Atom& Atom::add(Atom child) { return children.emplace_back(std::move(child)); }

void put_u8(Bytes& bytes, std::size_t offset, std::uint8_t value) { bytes.at(offset) = value; }

void put_u16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
    // Checks the last byte before anything is written, so a range that runs past the end throws
    // and leaves the bytes unchanged. The wider variants do the same.
    bytes.at(offset + 1);
    bytes[offset] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(value);
}

void put_u32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    bytes.at(offset + 3);
    for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void put_u64(Bytes& bytes, std::size_t offset, std::uint64_t value) {
    bytes.at(offset + 7);
    for (int i = 0; i < 8; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
}

Bytes be32(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (std::uint32_t value : values) append_be_u32(out, value);
    return out;
}

EditSpec edit_list(std::vector<EditEntry> entries, std::uint8_t version) {
    EditSpec edit;
    edit.version = version;
    edit.entries = std::move(entries);
    return edit;
}

// Leaves sample_sizes empty, so the sizes are derived from the timing at build time and follow any
// later change a test makes to the frame count.
TrackSpec video_track(std::uint32_t time_scale, std::uint32_t frame_duration, std::uint32_t frames) {
    TrackSpec track;
    track.time_scale = time_scale;
    track.timing = {{frames, frame_duration}};
    return track;
}

// 19200 samples of one tick at 48000 Hz last 0.4 s. At 2 bytes each they fill four equal chunks of
// 9600 bytes, so stsc needs a single run.
TrackSpec sound_track(FourCC sample_entry) {
    TrackSpec track;
    track.handler = "soun";
    track.sample_entry = sample_entry;
    track.time_scale = 48000;
    track.timing = {{19200, 1}};
    track.sample_sizes.assign(19200, 2);
    track.constant_size = true;
    track.samples_per_chunk = 4800;
    return track;
}

// The body is 28 bytes, which the 8-byte atom header brings to 36.
Bytes timecode_entry_body(std::uint32_t flags, std::uint32_t time_scale, std::uint32_t frame_duration,
                          std::uint8_t frames) {
    Bytes out;
    append_zeros(out, 6);
    append_be_u16(out, 1);  // data reference index
    append_be_u32(out, 0);
    append_be_u32(out, flags);
    append_be_u32(out, time_scale);
    append_be_u32(out, frame_duration);
    out.push_back(frames);
    append_zeros(out, 3);
    return out;
}

// The sample size of 4 must match the single 32-bit word in sample_data. time_scale serves both
// the track and its sample entry, and the default duration of 10010 equals ten frames of 1001, the
// length of the default video track.
TrackSpec timecode_track(std::uint32_t frame_number, std::uint32_t time_scale, std::uint32_t frame_duration,
                         std::uint8_t frames, std::uint32_t flags, std::uint32_t duration) {
    TrackSpec track;
    track.handler = "tmcd";
    track.sample_entry = "tmcd";
    track.time_scale = time_scale;
    track.timing = {{1, duration}};
    track.sample_sizes = {4};
    track.constant_size = true;
    track.sample_data = be32({frame_number});
    track.sample_entry_body = timecode_entry_body(flags, time_scale, frame_duration, frames);
    return track;
}

// The handler stays at its default, vide, so only the sample entry and the single sample tell this
// track from real video.
TrackSpec cover_art_track() {
    TrackSpec track;
    track.sample_entry = "jpeg";
    track.time_scale = 30000;
    track.timing = {{1, 10010}};
    track.sample_sizes = {64};
    track.width = 32;
    track.height = 32;
    return track;
}

TrackSpec subtitle_track() {
    TrackSpec track;
    track.handler = "sbtl";
    track.sample_entry = "tx3g";
    track.time_scale = 1000;
    // Three samples but only 400 ticks: the last one counts towards the sample total and adds
    // nothing to the duration.
    track.timing = {{2, 200}, {1, 0}};
    return track;
}

Atom& Movie::top_atom(FourCC type) {
    for (Atom& atom : top)
        if (atom.type == type) return atom;
    throw std::runtime_error("no top-level " + type.text());
}

const Atom& Movie::top_atom(FourCC type) const { return const_cast<Movie*>(this)->top_atom(type); }

Atom& Movie::trak(std::size_t index) {
    Atom* trak = moov().find("trak", index);
    if (trak == nullptr) throw std::runtime_error("no trak " + std::to_string(index));
    return *trak;
}

// Sums the true sizes of the atoms ahead of the mdat, so it holds for both layouts and after edits
// to the tree.
std::uint64_t Movie::mdat_payload_offset() const {
    std::uint64_t position = 0;
    for (const Atom& atom : top) {
        if (atom.type == FourCC("mdat")) return position + (atom.extended_header ? 16 : 8);
        position += atom.size();
    }
    throw std::runtime_error("no mdat");
}

Bytes Movie::bytes() const {
    Bytes out;
    for (const Atom& atom : top) append_bytes(out, atom.bytes());
    return out;
}

void Movie::write(const std::filesystem::path& path) const {
    const Bytes data = bytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // A failed open already puts the stream in a failed state and the write then does nothing, so
    // this one check covers both.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Movie build_movie(const MovieSpec& spec) {
    Bytes brand = {'q', 't', ' ', ' ', 0, 0, 2, 0, 'q', 't', ' ', ' '};
    Atom ftyp("ftyp", brand);

    // Media data: each track's samples together, tracks in order.
    Atom mdat("mdat");
    mdat.extended_header = spec.mdat_extended_header;
    std::vector<std::uint64_t> track_starts;
    for (const TrackSpec& track : spec.tracks) {
        // Relative to the start of the payload; make_moov adds the payload's file position once
        // the layout is known.
        track_starts.push_back(mdat.payload.size());
        append_bytes(mdat.payload, sample_bytes_of(track));
    }

    std::uint64_t movie_duration = 0;
    std::uint32_t largest_id = 0;
    for (std::size_t i = 0; i < spec.tracks.size(); ++i) {
        const TrackSpec& track = spec.tracks[i];
        const std::uint64_t media_duration = track.media_duration.value_or(stts_total_duration(track));
        // Converts to movie units, multiplying first to lose less in the integer division: 10010 *
        // 1000 / 30000 gives 333. The longest track sets the duration, and the track's time scale
        // must not be zero.
        movie_duration = std::max(movie_duration, media_duration * spec.time_scale / track.time_scale);
        largest_id = std::max(largest_id, track.track_id.value_or(static_cast<std::uint32_t>(i + 1)));
    }

    auto make_moov = [&](std::uint64_t mdat_payload) {
        Atom moov("moov", {}, {movie_header_atom(spec, movie_duration, largest_id + 1)});
        for (std::size_t i = 0; i < spec.tracks.size(); ++i) {
            const TrackSpec& track = spec.tracks[i];
            const std::vector<std::uint32_t> sizes = sample_sizes_of(track);
            std::vector<std::uint64_t> offsets;
            std::uint64_t position = mdat_payload + track_starts[i];
            // Records the position of each chunk's first sample, then moves past its samples. The
            // grouping must match the stsc runs in track_atom, which divide the same sizes by the
            // same samples_per_chunk.
            for (std::size_t first = 0; first < sizes.size(); first += track.samples_per_chunk) {
                offsets.push_back(position);
                const std::size_t last = std::min<std::size_t>(sizes.size(), first + track.samples_per_chunk);
                for (std::size_t k = first; k < last; ++k) position += sizes[k];
            }
            moov.add(track_atom(track, track.track_id.value_or(static_cast<std::uint32_t>(i + 1)), movie_duration,
                                offsets));
        }
        return moov;
    };

    Movie movie;
    movie.top.push_back(ftyp);
    std::uint64_t before = ftyp.size();
    if (spec.moov_first) {
        // The moov's size does not depend on the offsets it holds, so measure it once.
        before += make_moov(0).size();
        for (const Atom& atom : spec.before_mdat) before += atom.size();
        // The offsets need the moov's own length here, because it lies ahead of the mdat; hence
        // the trial build above and this second one with the real position.
        movie.top.push_back(make_moov(before + (mdat.extended_header ? 16 : 8)));
        for (const Atom& atom : spec.before_mdat) movie.top.push_back(atom);
        movie.top.push_back(mdat);
    } else {
        for (const Atom& atom : spec.before_mdat) before += atom.size();
        for (const Atom& atom : spec.before_mdat) movie.top.push_back(atom);
        movie.top.push_back(mdat);
        // The default ftyp takes 20 bytes and a plain mdat header 8, so with nothing in between
        // the payload starts at 28 and the default video track's chunks lie at 28, 98 and 184.
        movie.top.push_back(make_moov(before + (mdat.extended_header ? 16 : 8)));
    }
    return movie;
}

engine::TrackInfo track_info(engine::FourCC handler, engine::FourCC entry, std::uint32_t id, std::uint64_t samples) {
    engine::TrackInfo track;
    track.handler_type = handler;
    track.sample_entry_type = entry;
    track.track_id = id;
    track.sample_count = samples;
    return track;
}

}  // namespace tavrel::test
