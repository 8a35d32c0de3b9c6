/*
 * Reads fields at fixed offsets from the start of the `stsd` payload. The entry atom begins at 8,
 * so a field's offset within the entry is 8 less than the number used here.
 */
#include "sample_entry.hpp"

#include "engine_error.hpp"

namespace tavrel::engine {

std::uint16_t read_data_reference_index(ByteView stsd_payload) {
    // The index occupies bytes 22 and 23.
    if (stsd_payload.size() < 24) throw EngineError("Truncated movie metadata");
    return read_be_u16(stsd_payload, 22);
}

PictureSize read_picture_size(ByteView stsd_payload) {
    return {read_be_u16(stsd_payload, 40), read_be_u16(stsd_payload, 42)};
}

TimecodeSampleEntry read_timecode_sample_entry(ByteView stsd_payload) {
    TimecodeSampleEntry entry;
    entry.flags = read_be_u32(stsd_payload, 28);
    entry.time_scale = read_be_u32(stsd_payload, 32);
    entry.frame_duration = read_be_u32(stsd_payload, 36);
    entry.number_of_frames = checked_slice(stsd_payload, 40, 1)[0];
    return entry;
}

}  // namespace tavrel::engine
