/*
 * Builds small movies from specs, writes them to disk and checks what read_timecode_track makes of
 * them: a start timecode, no timecode, or an exact error text. The table at the end pairs a spec,
 * and sometimes an edit of the built movie, with one outcome. For a case, the test body builds the
 * movie, applies the edit, finds the video track and calls read_timecode_of, which parses the
 * tracks itself so that a broken timecode track goes straight to the function under test.
 */
#include "timecode_track.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "engine_error.hpp"
#include "movie_builder.hpp"
#include "test_files.hpp"

namespace tavrel::engine {
namespace {

using test::be32;
using test::build_movie;
using test::Movie;
using test::MovieSpec;
using test::timecode_track;
using test::video_track;

// The timecode track of `movie`, read the way the movie reader does after its own checks.
std::optional<std::string> read_timecode_of(const Movie& movie, std::size_t video_index) {
    // The movie goes to disk because the timecode sample is read from source, while the atoms are
    // parsed from memory.
    test::TempDir dir;
    movie.write(dir / "movie.mov");
    const File source = File::open_read(dir / "movie.mov");
    const Bytes moov = movie.moov().bytes();
    // Skips the 8-byte moov header, 4 bytes of size and 4 of type. metadata is a view into moov,
    // so moov has to stay alive while the tracks are parsed.
    const ByteView metadata = ByteView(moov).subspan(8);
    std::vector<TrackInfo> tracks;
    // Other moov children are passed over, so video_index counts trak atoms alone and matches a
    // position in spec.tracks.
    for (const AtomEntry& entry : parse_atom_list(metadata))
        if (entry.type == FourCC("trak")) tracks.push_back(parse_track(entry, metadata));
    for (TrackInfo& track : tracks) track.tables = read_sample_tables(track);
    return read_timecode_track(tracks, video_index, source);
}

struct TimecodeTrackCase {
    const char* name;
    MovieSpec spec;
    std::function<void(Movie&)> edit;  // applied to the built movie; may be empty
    std::optional<std::string> timecode;
    // Decides the branch taken: with a failure set, the timecode above is not looked at.
    const char* failure = nullptr;  // when set, the read fails with it
    // gtest finds this by argument-dependent lookup and shows the case's name in place of the raw
    // bytes of the struct.
    friend void PrintTo(const TimecodeTrackCase& c, std::ostream* os) { *os << c.name; }
};

class ReadTimecodeTrackTest : public ::testing::TestWithParam<TimecodeTrackCase> {};

TEST_P(ReadTimecodeTrackTest, ReadsStartTimecodeOrRefuses) {
    const TimecodeTrackCase& c = GetParam();
    Movie movie = build_movie(c.spec);
    if (c.edit) c.edit(movie);
    // A case needs a track with the vide handler, since this search stops nowhere else; the bare
    // MovieSpec relies on the builder's default tracks for it.
    std::size_t video_index = 0;
    while (c.spec.tracks[video_index].handler != FourCC("vide")) ++video_index;
    if (c.failure != nullptr) {
        try {
            read_timecode_of(movie, video_index);
            // FAIL returns from the test without throwing, so the handler below does not catch it.
            FAIL() << "no failure";
        } catch (const EngineError& error) {
            EXPECT_EQ(error.message(), c.failure);
        }
    } else {
        EXPECT_EQ(read_timecode_of(movie, video_index), c.timecode);
    }
}

MovieSpec with_timecode(test::TrackSpec timecode, test::TrackSpec video = video_track()) {
    MovieSpec spec;
    spec.tracks = {video, timecode};
    return spec;
}

MovieSpec movie_of(std::vector<test::TrackSpec> tracks) {
    MovieSpec spec;
    spec.tracks = std::move(tracks);
    return spec;
}

// The base is 01:00:00;00 at 29.97 fps: an hour has 60 * 60 * 30 = 108000 labels, and drop-frame
// skips 2 of them in 54 of its 60 minutes, so 108000 - 108 = 107892. The change is made to the
// spec, before the movie is built.
test::TrackSpec timecode_with(std::function<void(test::TrackSpec&)> change) {
    test::TrackSpec track = timecode_track(107892, 30000, 1001, 30, 1);
    change(track);
    return track;
}

// Index 1 is the timecode track because with_timecode puts the video first.
test::Atom& timecode_stbl(Movie& movie) { return movie.trak(1).at("mdia/minf/stbl"); }

constexpr const char* disagree = "Timecode and video rates disagree";
// A zero frame count or frame duration gives this text, while a zero time scale gives the one
// above.
constexpr const char* bad_flags = "Unsupported timecode format flags";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTimecodeTrackTest,
    ::testing::Values(
        TimecodeTrackCase{"no_timecode_track", MovieSpec{}, {}, std::nullopt},
        TimecodeTrackCase{"drop_frame_29_97", with_timecode(timecode_track(107892, 30000, 1001, 30, 1)), {},
                          "01:00:00;00"},
        TimecodeTrackCase{"drop_frame_with_24_hour_flag", with_timecode(timecode_track(107892, 30000, 1001, 30, 3)),
                          {}, "01:00:00;00"},
        TimecodeTrackCase{"flag_2_reads_like_flag_0", with_timecode(timecode_track(107892, 30000, 1001, 30, 2)), {},
                          "00:59:56:12"},
        TimecodeTrackCase{"film_rate", with_timecode(timecode_track(86400, 24000, 1001, 24, 0), video_track(24000, 1001)),
                          {}, "01:00:00:00"},
        TimecodeTrackCase{"drop_frame_59_94", with_timecode(timecode_track(3600, 60000, 1001, 60, 1), video_track(60000, 1001)),
                          {}, "00:01:00;04"},
        // The entry may count in other units than the video, as long as the rates agree.
        TimecodeTrackCase{"entry_in_other_units", with_timecode(timecode_track(107892, 60000, 2002, 30, 1)), {},
                          "01:00:00;00"},
        TimecodeTrackCase{"largest_positive_value_wraps_into_one_day",
                          with_timecode(timecode_track(0x7FFFFFFF, 30, 1, 30, 0), video_track(30, 1)), {},
                          "12:06:28:07"},
        TimecodeTrackCase{"negative_value", with_timecode(timecode_track(0x80000000u, 30000, 1001, 30, 1)), {},
                          std::nullopt, "Negative timecode is not supported yet"},
        TimecodeTrackCase{"handler_does_not_decide",
                          with_timecode(timecode_with([](test::TrackSpec& t) { t.handler = "meta"; })), {},
                          "01:00:00;00"},
        TimecodeTrackCase{"two_timecode_tracks",
                          movie_of({video_track(), timecode_track(0), timecode_track(0)}), {}, std::nullopt,
                          "Multiple timecode tracks are not supported yet"},
        TimecodeTrackCase{"two_samples",
                          with_timecode(timecode_with([](test::TrackSpec& t) {
                              // Two samples, holding 0 and 1, would bring in a second timecode
                              // value partway through; the read fails instead of returning the
                              // first.
                              t.timing = {{2, 5005}};
                              t.sample_sizes = {4, 4};
                              t.sample_data = be32({0, 1});
                          })),
                          {}, std::nullopt, "Discontinuous timecode is not supported yet"},
        TimecodeTrackCase{"flags_4", with_timecode(timecode_track(0, 30000, 1001, 30, 4)), {}, std::nullopt, bad_flags},
        TimecodeTrackCase{"zero_frames", with_timecode(timecode_track(0, 30000, 1001, 0, 0)), {}, std::nullopt, bad_flags},
        TimecodeTrackCase{"zero_frame_duration", with_timecode(timecode_track(0, 30000, 0, 30, 0)), {}, std::nullopt,
                          bad_flags},
        TimecodeTrackCase{"frames_disagree", with_timecode(timecode_track(0, 30000, 1001, 29, 1)), {}, std::nullopt,
                          disagree},
        TimecodeTrackCase{"rate_disagrees",
                          with_timecode(timecode_track(0, 25, 1, 25, 0, 10), video_track(24, 1)), {}, std::nullopt,
                          disagree},
        TimecodeTrackCase{"zero_time_scale", with_timecode(timecode_with([](test::TrackSpec& t) {
                              t.sample_entry_body = test::timecode_entry_body(0, 0, 1001, 30);
                          })), {}, std::nullopt,
                          disagree},
        TimecodeTrackCase{"drop_frame_at_25",
                          with_timecode(timecode_track(0, 25, 1, 25, 1, 10), video_track(25, 1)), {}, std::nullopt,
                          "Drop-frame requires 29.97 or 59.94 fps"},
        TimecodeTrackCase{"eight_byte_sample",
                          with_timecode(timecode_with([](test::TrackSpec& t) {
                              // One sample still, so the refusal comes from its size and not from
                              // the sample count.
                              t.sample_sizes = {8};
                              t.sample_data = be32({0, 0});
                          })),
                          {}, std::nullopt, "Expected a 32-bit timecode sample"},
        TimecodeTrackCase{"size_table_of_one_4_byte_sample",
                          with_timecode(timecode_with([](test::TrackSpec& t) { t.constant_size = false; })), {},
                          "01:00:00;00"},
        TimecodeTrackCase{"two_chunks", with_timecode(timecode_track(107892, 30000, 1001, 30, 1)),
                          [](Movie& movie) {
                              test::Atom& stco = timecode_stbl(movie).at("stco");
                              // Offset 8 skips the version, the flags and the entry count. Both
                              // chunks then name the same valid position, so the refusal comes
                              // from the number of chunks and not from a bad offset.
                              const std::uint32_t offset = engine::read_be_u32(stco.payload, 8);
                              stco.payload = be32({0, 2, offset, offset});
                          },
                          std::nullopt, "Unsupported timecode sample layout"},
        TimecodeTrackCase{"co64", with_timecode(timecode_with([](test::TrackSpec& t) { t.co64 = true; })), {},
                          "01:00:00;00"},
        TimecodeTrackCase{"sample_past_end_of_file", with_timecode(timecode_track(107892, 30000, 1001, 30, 1)),
                          [](Movie& movie) { timecode_stbl(movie).at("stco").payload = be32({0, 1, 0x10000000}); },
                          std::nullopt, "failed to fill whole buffer"},
        TimecodeTrackCase{"entry_without_frame_count",
                          with_timecode(timecode_with([](test::TrackSpec& t) { t.sample_entry_body.resize(24); })), {},
                          std::nullopt, "Truncated movie metadata"}));

}  // namespace
}  // namespace tavrel::engine
