/*
 * Writes a copy of a movie with a new start timecode and checks the result before reporting it.
 * The new atoms are planned in memory from the parsed source; then the source is copied, the old
 * movie atom is retyped and the plan is appended. The output is then parsed again and compared
 * with the source and the requested text. An exception after the output's creation closes and
 * removes it.
 */
#include "timecode_writer.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "created_output.hpp"
#include "engine_error.hpp"
#include "movie_rebuild.hpp"
#include "movie_reader.hpp"
#include "platform_file.hpp"
#include "probe_report.hpp"
#include "source_copy.hpp"
#include "timecode.hpp"
#include "timecode_trak_builder.hpp"

namespace tavrel::engine {
namespace {

// Everything a write appends after the copied source, prepared before OUTPUT exists.
struct WritePlan {
    std::uint64_t source_size = 0;
    std::uint64_t source_moov_offset = 0;
    Bytes media_atom;  // the 12-byte `mdat` holding the start frame number
    Bytes movie_atom;  // the new `moov`
};

WritePlan plan_write(const MovieInfo& source, std::string_view timecode) {
    const TrackInfo& video = source.tracks.at(source.video_index);
    // The video's own units count the frames: 30000 and 1001 make 29.97 frames per second.
    const TimecodeRate rate{video.media_time_scale, video.constant_sample_duration};
    const TimecodeValue start = parse_timecode(timecode, rate);
    const std::uint32_t track_id = new_timecode_track_id(source.tracks);

    WritePlan plan;
    plan.source_size = source.file_size;
    // The sample lies 8 bytes past the source's end, and that sum must not wrap.
    if (plan.source_size > std::numeric_limits<std::uint64_t>::max() - 8) throw EngineError("File size overflow");
    // The sample table stores durations in 32 bits, which at 30000 units per second is just under
    // 40 hours.
    if (video.media_duration > std::numeric_limits<std::uint32_t>::max())
        throw EngineError("Timecode media duration exceeds supported 32-bit range");

    TimecodeTrakRequest request;
    request.track_id = track_id;
    request.drop_frame = start.drop_frame;
    request.rate = rate;
    request.media_duration = static_cast<std::uint32_t>(video.media_duration);
    // The mdat starts where the source ends, and its 8-byte header comes before the sample. For a
    // 1000-byte source the mdat is at 1000, the sample at 1008 and the new moov at 1012.
    request.sample_offset = plan.source_size + 8;
    const Bytes timecode_trak = build_timecode_trak(video.track_header, source.video_edits, video.media_header, request);
    const Bytes rebuilt_video_trak = rebuild_video_trak(video.payload, track_id);
    plan.movie_atom = build_new_movie_atom(source, rebuilt_video_trak, timecode_trak, track_id);

    Bytes frame_number;
    append_be_u32(frame_number, start.frame_number);
    plan.media_atom = make_atom("mdat", frame_number);

    const auto moov = std::find_if(source.top_level_atoms.begin(), source.top_level_atoms.end(),
                                   [](const AtomEntry& atom) { return atom.type == FourCC("moov"); });
    plan.source_moov_offset = moov->offset;
    return plan;
}

void write_output(const MovieInfo& source, const WritePlan& plan, const File& output, std::ostream& progress,
                  const CopyChannelFactory& make_channel) {
    const std::unique_ptr<CopyChannel> channel = make_channel(source.source, output);
    copy_source(*channel, plan.source_size, progress);
    // The plan was made from the source as it was when opened, so its tables would not fit bytes
    // that changed since.
    check_source_unchanged(source.source, source.opened_stamp);
    // The old movie atom stays where it is, sized as before, but players now skip it.
    output.write_all_at(plan.source_moov_offset + 4, FourCC("free").bytes);
    // Appending leaves the copied media at its old file positions, so the chunk offsets in the
    // copied tracks stay valid.
    output.write_all_at(plan.source_size, plan.media_atom);
    output.write_all_at(plan.source_size + plan.media_atom.size(), plan.movie_atom);
    output.sync();
}

void verify_output(const MovieInfo& source, const MovieInfo& written, std::string_view timecode) {
    // The texts must be equal, so a drop-frame 01:00:00;00 does not pass for a requested
    // 01:00:00:00.
    if (!written.start_timecode || *written.start_timecode != timecode)
        throw EngineError("Written timecode failed verification");
    const TrackInfo& source_video = source.tracks.at(source.video_index);
    const auto before = untouched_tracks(source.tracks, source_video);
    // The source video's identifier fits both lists, because the rebuilt video trak keeps its
    // track header.
    const auto after = untouched_tracks(written.tracks, source_video);
    // Given both ends, std::equal also fails when a track was lost or added. Order counts as well.
    const bool same = std::equal(before.begin(), before.end(), after.begin(), after.end(),
                                 [](const TrackInfo& a, const TrackInfo& b) { return std::ranges::equal(a.atom, b.atom); });
    if (!same) throw EngineError("Camera/audio track metadata changed unexpectedly");
}

}  // namespace

std::string write_timecode_copy(const std::filesystem::path& input, const std::filesystem::path& output,
                                std::string_view timecode, std::ostream& progress) {
    return write_timecode_copy(input, output, timecode, progress, [](const File& source, const File& output_file) {
        return std::make_unique<FileCopyChannel>(source, output_file);
    });
}

std::string write_timecode_copy(const std::filesystem::path& input, const std::filesystem::path& output,
                                std::string_view timecode, std::ostream& progress,
                                const CopyChannelFactory& make_channel) {
    const MovieInfo source = read_movie(input);
    // A malformed timecode or an unsupported rate throws here, outside the try, while there is no
    // output to remove yet.
    const WritePlan plan = plan_write(source, timecode);

    File output_file = create_output(output);
    try {
        write_output(source, plan, output_file, progress, make_channel);
        // Read back through the descriptor that wrote it: the name may meanwhile lead elsewhere.
        const MovieInfo written = read_movie(std::move(output_file));
        verify_output(source, written, timecode);
        // Comes after verification, so the requested path is used only for content that was read
        // back and compared.
        name_output(output, written.source);
        // Still inside the try, so a failure while building the report removes the output too.
        return build_probe_json(written);
    } catch (...) {
        // The file may already have been moved into read_movie, so close has to cope with a
        // moved-from File. Unwinding has destroyed the parsed output by now.
        output_file.close();
        remove_created_output();
        throw;
    }
}

}  // namespace tavrel::engine
