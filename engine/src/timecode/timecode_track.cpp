/*
 * Turns a movie's timecode track into its start timecode text. The track is picked by sample entry
 * type, its entry is checked against the video track's frame rate, and only then is the four-byte
 * frame number read from the source file and formatted. A movie without such a track gives
 * nothing, while a second one, a sample count other than 1 or an unexpected layout throws.
 */
#include "timecode_track.hpp"

#include <array>
#include <cstdint>

#include "atom.hpp"
#include "engine_error.hpp"
#include "sample_entry.hpp"
#include "timecode.hpp"

namespace tavrel::engine {
namespace {

constexpr FourCC timecode_entry_type("tmcd");

TimecodeRate rate_of(const TimecodeSampleEntry& entry) { return {entry.time_scale, entry.frame_duration}; }

}  // namespace

std::optional<std::string> read_timecode_track(const std::vector<TrackInfo>& tracks, std::size_t video_index,
                                               const File& source) {
    const TrackInfo* timecode = nullptr;
    for (const TrackInfo& track : tracks) {
        if (track.sample_entry_type != timecode_entry_type) continue;
        if (timecode != nullptr) throw EngineError("Multiple timecode tracks are not supported yet");
        timecode = &track;
    }
    if (timecode == nullptr) return std::nullopt;
    if (timecode->sample_count != 1) throw EngineError("Discontinuous timecode is not supported yet");

    const TimecodeSampleEntry entry = read_timecode_sample_entry(timecode->sample_description);
    if (entry.flags > 3 || entry.frame_duration == 0 || entry.number_of_frames == 0)
        throw EngineError("Unsupported timecode format flags");

    const TrackInfo& video = tracks.at(video_index);
    // Cross-multiplying compares the two rates exactly, without a division. A video of 1001 units
    // at 30000 per second and an entry of 100100 units at 3000000 both give 3003000000. The
    // factors are widened to 64 bits first so that larger scales do not wrap.
    const std::uint64_t video_side = std::uint64_t{video.constant_sample_duration} * entry.time_scale;
    const std::uint64_t entry_side = std::uint64_t{video.media_time_scale} * entry.frame_duration;
    if (video_side != entry_side || rate_of(entry).nominal_frame_rate() != entry.number_of_frames)
        throw EngineError("Timecode and video rates disagree");

    if (timecode->tables.sizes.at(0) != 4) throw EngineError("Expected a 32-bit timecode sample");
    if (timecode->tables.chunk_offsets.count != 1) throw EngineError("Unsupported timecode sample layout");

    std::array<std::uint8_t, 4> sample{};
    source.read_exact_at(timecode->tables.chunk_offsets.at(0), sample);
    const std::uint32_t frame_number = read_be_u32(sample, 0);
    // The sample is read as unsigned, so a negative start shows up as a set top bit.
    if ((frame_number & 0x8000'0000u) != 0) throw EngineError("Negative timecode is not supported yet");
    return format_timecode(frame_number, rate_of(entry), (entry.flags & timecode_flag_drop_frame) != 0);
}

}  // namespace tavrel::engine
