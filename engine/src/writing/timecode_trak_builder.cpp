/*
 * Assembles a timecode trak from the inside out, as byte payloads wrapped into atoms. The track
 * and media headers are patched copies of the video's, so times, durations and time scale agree
 * with it, while handler, media header and sample tables are written from fixed values and the
 * request. build_timecode_trak joins the pieces. The tables describe a single sample, and its
 * bytes must be placed at sample_offset by the caller.
 */
#include "timecode_trak_builder.hpp"

#include <algorithm>
#include <array>

#include "engine_error.hpp"
#include "sample_entry.hpp"

namespace tavrel::engine {
namespace {

void put_be_u32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    // Shifts by 24, 16, 8 and 0, so 0x01020304 is stored as 1, 2, 3, 4. It overwrites in place
    // without a bounds check, which the caller has to do beforehand.
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

Bytes full_box_payload() { return Bytes(4, 0); }  // version 0, flags 0

// The values follow version and flags just as given, so the entry count has to be among them.
Bytes u32_table_atom(FourCC type, std::initializer_list<std::uint32_t> values) {
    Bytes payload = full_box_payload();
    const std::vector<std::uint32_t> list(values);
    append_bytes(payload, encode_be_u32_list(list));
    return make_atom(type, payload);
}

}  // namespace

Bytes build_timecode_tkhd(ByteView video_tkhd, std::uint32_t track_id) {
    if (video_tkhd.empty()) throw EngineError("Empty tkhd");
    const std::uint8_t version = video_tkhd[0];
    if (version > 1) throw EngineError("Unsupported track header version");
    // Version 1 has 64-bit times and duration. The identifier comes after version, flags and two
    // times: 4 + 4 + 4 = 12, or 4 + 8 + 8 = 20. From there the identifier, a reserved word, the
    // duration and 8 reserved bytes lead to the block: 12 + 4 + 4 + 4 + 8 = 32, or 20 + 4 + 4 + 8
    // + 8 = 44.
    const std::size_t id_offset = version == 1 ? 20 : 12;
    const std::size_t block_offset = version == 1 ? 44 : 32;
    // These slices are taken for their bounds check alone; the writes below rely on it. The block
    // is 8 bytes of small fields, a 36-byte matrix and 8 bytes of width and height, 52 together.
    checked_slice(video_tkhd, id_offset, 4);
    checked_slice(video_tkhd, block_offset, 52);

    Bytes payload(video_tkhd.begin(), video_tkhd.end());
    // Track in movie, but not enabled: players do not show the timecode as a picture.
    payload[1] = 0;
    payload[2] = 0;
    payload[3] = 2;
    put_be_u32(payload, id_offset, track_id);
    Bytes block(8, 0);  // layer, alternate group, volume, reserved
    constexpr std::array<std::uint32_t, 9> identity_matrix = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    append_bytes(block, encode_be_u32_list(identity_matrix));
    block.resize(block.size() + 8, 0);  // width and height
    std::copy(block.begin(), block.end(), payload.begin() + static_cast<std::ptrdiff_t>(block_offset));
    return make_atom("tkhd", payload);
}

Bytes build_timecode_mdhd(ByteView video_mdhd) {
    // The language field sits in the last four bytes of a version 0 or 1 header.
    if (video_mdhd.size() < 4) throw EngineError("Truncated movie metadata");
    Bytes payload(video_mdhd.begin(), video_mdhd.end());
    // Language code 0 is English in QuickTime. The last two bytes stay as the video has them.
    payload[payload.size() - 4] = 0;
    payload[payload.size() - 3] = 0;
    return make_atom("mdhd", payload);
}

Bytes build_timecode_hdlr() {
    Bytes payload(8, 0);  // version and flags, pre-defined
    append_bytes(payload, FourCC("tmcd").bytes);
    payload.resize(payload.size() + 12, 0);
    constexpr char name[] = "TimeCodeHandler";  // with its terminating zero byte
    payload.insert(payload.end(), name, name + sizeof name);
    return make_atom("hdlr", payload);
}

Bytes build_timecode_gmhd() {
    Bytes gmin = full_box_payload();
    // In field order: graphics mode, the three parts of the operation colour, balance, reserved.
    for (std::uint16_t value : {0x0040, 0x8000, 0x8000, 0x8000, 0, 0}) append_be_u16(gmin, value);

    Bytes tcmi = full_box_payload();
    // font, face, size 12, reserved, text colour black, background white
    for (std::uint16_t value : {0, 0, 12, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF}) append_be_u16(tcmi, value);
    tcmi.push_back(0);  // empty counted font name

    return make_container_atom(
        "gmhd", {make_atom("gmin", gmin), make_container_atom("tmcd", {make_atom("tcmi", tcmi)})});
}

Bytes build_same_file_dinf() {
    Bytes url_payload = {0, 0, 0, 1};  // flag 1: the media is in this file
    Bytes dref = full_box_payload();
    // A single entry, which the data reference index 1 in the sample description points to.
    append_be_u32(dref, 1);
    append_bytes(dref, make_atom("url ", url_payload));
    return make_container_atom("dinf", {make_atom("dref", dref)});
}

Bytes build_timecode_stsd(const TimecodeTrakRequest& request) {
    Bytes entry(6, 0);           // reserved
    append_be_u16(entry, 1);     // data reference index
    append_be_u32(entry, 0);     // reserved
    // read_timecode_track refuses flags above 3, so adding a flag of 4 or more here would make the
    // written track unreadable to it.
    append_be_u32(entry, timecode_flag_24_hour_max | (request.drop_frame ? timecode_flag_drop_frame : 0));
    append_be_u32(entry, request.rate.time_scale);
    append_be_u32(entry, request.rate.frame_duration);
    // The field is one byte, so the rate is capped instead of wrapping: 30000 / 1001 is stored as
    // 30, and 300 as 255.
    entry.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(request.rate.nominal_frame_rate(), 255)));
    entry.resize(entry.size() + 3, 0);  // reserved

    Bytes payload = full_box_payload();
    append_be_u32(payload, 1);
    append_bytes(payload, make_atom("tmcd", entry));
    return make_atom("stsd", payload);
}

Bytes build_timecode_stbl(const TimecodeTrakRequest& request) {
    Bytes chunk_offsets;
    // An offset of 0xFFFFFFFF still fits the 32-bit table; one byte further needs co64 and its
    // 64-bit entries.
    if (request.sample_offset <= 0xFFFF'FFFFu) {
        chunk_offsets = u32_table_atom("stco", {1, static_cast<std::uint32_t>(request.sample_offset)});
    } else {
        Bytes payload = full_box_payload();
        append_be_u32(payload, 1);
        append_be_u64(payload, request.sample_offset);
        chunk_offsets = make_atom("co64", payload);
    }
    // stts has one entry giving one sample the whole media duration. stsc has one entry saying
    // that from chunk 1 on a chunk holds one sample with description 1. stsz gives a common size
    // of 4 bytes for one sample.
    return make_container_atom("stbl", {build_timecode_stsd(request),
                                        u32_table_atom("stts", {1, 1, request.media_duration}),
                                        u32_table_atom("stsc", {1, 1, 1, 1}), u32_table_atom("stsz", {4, 1}),
                                        chunk_offsets});
}

Bytes build_timecode_trak(ByteView video_tkhd, std::optional<ByteView> video_edts, ByteView video_mdhd,
                          const TimecodeTrakRequest& request) {
    std::vector<Bytes> children;
    children.push_back(build_timecode_tkhd(video_tkhd, request.track_id));
    // With the video's edit list, the timecode is shifted and trimmed on the movie timeline just
    // as the picture is.
    if (video_edts) children.push_back(make_atom("edts", *video_edts));
    const Bytes minf = make_container_atom(
        "minf", {build_timecode_gmhd(), build_same_file_dinf(), build_timecode_stbl(request)});
    children.push_back(make_container_atom("mdia", {build_timecode_mdhd(video_mdhd), build_timecode_hdlr(), minf}));
    return make_container_atom("trak", children);
}

}  // namespace tavrel::engine
