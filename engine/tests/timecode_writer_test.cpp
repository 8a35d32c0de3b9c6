/*
 * Writes timecode copies of generated movies and checks the results at byte level. A successful
 * copy has a fixed shape: the source bytes with the old moov renamed to free, a 12-byte mdat
 * holding the 4-byte frame number, then a new moov whose last child is the timecode track.
 * Table-driven tests vary the source layout, the frame rate and the refused sources, and share
 * write_copy. The remaining tests put obstacles in the way of the output; some pass
 * write_timecode_copy a channel factory so that they can act in the middle of a copy.
 */
#include "timecode_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine_error.hpp"
#include "engine_main.hpp"
#include "atom_children.hpp"
#include "movie_builder.hpp"
#include "movie_reader.hpp"
#include "movie_rebuild.hpp"
#include "platform_file.hpp"
#include "source_copy.hpp"
#include "test_files.hpp"
#include "timecode_trak_builder.hpp"
#include "failure_of.hpp"

extern char** environ;

namespace tavrel::engine {
namespace {

using test::Atom;
using test::be32;
using test::build_movie;
using test::Movie;
using test::MovieSpec;
using test::TrackSpec;
using test::Child;
using test::children_of;
using test::hex;
using test::only;
using test::types_of;

// Copies the half-open range from start to start + length. The range is not checked, so callers
// must keep it inside bytes.
Bytes slice(const Bytes& bytes, std::uint64_t start, std::uint64_t length) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                 bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
}

std::uint32_t track_id_of(const Child& trak) {
    const Bytes tkhd = only(children_of(trak.payload), "tkhd").payload;
    // The identifier follows the version and flags (4 bytes) and two times. These take 4 bytes
    // each in version 0, giving 4 + 8 = 12, and 8 bytes each in version 1, giving 4 + 16 = 20.
    return read_be_u32(tkhd, tkhd[0] == 1 ? 20 : 12);
}

using test::failure_of;

std::string write_copy(const std::filesystem::path& input, const std::filesystem::path& output, std::string_view tc,
                       std::string* progress_text = nullptr) {
    std::ostringstream progress;
    std::string line = write_timecode_copy(input, output, tc, progress);
    // Reached on success alone: when the write throws, progress_text keeps its old value. Tests
    // that need the progress of a failed write call write_timecode_copy directly.
    if (progress_text) *progress_text = progress.str();
    return line;
}

// ---------------------------------------------------------------------------------------
// The written file, byte by byte, for a table of source layouts.

struct Reference {
    // One child of a tref atom: its type and the track identifiers it lists, in file order.
    // Equality covers both, so comparing two vectors of these also checks the order of the
    // references.
    std::string type;
    std::vector<std::uint32_t> ids;
    friend bool operator==(const Reference&, const Reference&) = default;
    friend void PrintTo(const Reference& r, std::ostream* os) {
        *os << r.type;
        for (std::uint32_t id : r.ids) *os << ' ' << id;
    }
};

struct LayoutCase {
    const char* name;
    // A function and not a finished movie, so the source is built when the test runs and not when
    // the table is registered.
    std::function<Movie()> make;
    // Expected identifier of the new timecode track: that of the track it replaces, or one above
    // the largest in use.
    std::uint32_t timecode_id;
    std::vector<std::uint32_t> output_track_ids;  // the output's traks in order, the new one last
    std::uint32_t next_track_id;
    std::vector<Reference> video_references;  // the rebuilt video `tref`, in order
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

MovieSpec spec_of(std::vector<TrackSpec> tracks) {
    MovieSpec spec;
    spec.tracks = std::move(tracks);
    return spec;
}

void set_next_track_id(Movie& movie, std::uint32_t value) {
    Bytes& mvhd = movie.moov().at("mvhd").payload;
    // The next track identifier is the last field of mvhd, so counting back from the end works
    // whichever header version the movie has.
    test::put_u32(mvhd, mvhd.size() - 4, value);
}

// The payload of a reference is a bare run of 4-byte big-endian identifiers, with no count in
// front.
Atom reference(FourCC type, std::initializer_list<std::uint32_t> ids) { return Atom(type, be32(ids)); }

// Writes the case's source once per test and reads the copy back: the source bytes, the
// new movie atom's children and those of the source's movie atom, the output track ids.
class WrittenLayoutTest : public ::testing::TestWithParam<LayoutCase> {
protected:
    // The order matters: the source is read back before the write, so that later comparisons use
    // the bytes as they were. A failed ASSERT in here also keeps the test body from running on
    // half-filled members.
    void SetUp() override {
        GetParam().make().write(dir / "in.mov");
        source = test::read_file(dir / "in.mov");
        info = read_movie(dir / "in.mov");
        // A copy of the source's video track; the tests compare the new tracks with its atom, its
        // identifier and its duration.
        video = info.tracks[info.video_index];
        line = write_copy(dir / "in.mov", dir / "out.mov", "01:00:00;00", &progress);
        out = test::read_file(dir / "out.mov");
        S = source.size();
        // The 12 bytes after the source are the new mdat, an 8-byte header and a 4-byte sample.
        // The check comes first because subspan past the end of out is undefined.
        ASSERT_GT(out.size(), S + 12);
        // Exactly one new movie atom follows.
        tail = children_of(ByteView(out).subspan(S + 12));
        ASSERT_EQ(types_of(tail), std::vector<std::string>{"moov"});
        moov = children_of(tail[0].payload);
        // movie_metadata is the payload of the source's moov, without its header, so both child
        // lists start at the same level.
        source_moov = children_of(info.movie_metadata);
        for (const Child& child : moov)
            if (child.type == FourCC("trak")) ids.push_back(track_id_of(child));
        ASSERT_EQ(moov.back().type, FourCC("trak"));  // the new track is the last child
    }

    test::TempDir dir;
    Bytes source;
    MovieInfo info;
    TrackInfo video;
    std::string progress;
    std::string line;
    Bytes out;
    // Length of the source, and so the offset in out at which the appended mdat begins.
    std::uint64_t S = 0;
    std::vector<Child> tail;
    std::vector<Child> moov;
    std::vector<Child> source_moov;
    std::vector<std::uint32_t> ids;
};

TEST_P(WrittenLayoutTest, KeepsSourceBytesAndAppendsNewMovieAtom) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(progress, "progress=0.9\n");
    EXPECT_NE(line.find("\"timecode\":\"01:00:00;00\""), std::string::npos) << line;

    // The source, with only its movie atom's type renamed.
    Bytes expected_prefix = source;
    std::uint64_t moov_offset = 0;
    for (const AtomEntry& atom : info.top_level_atoms)
        if (atom.type == FourCC("moov")) moov_offset = atom.offset;
    // The type sits 4 bytes into the atom, after its size. With the size left alone nothing in the
    // source moves, so the absolute chunk offsets in the copied tracks still point at their media.
    std::copy_n("free", 4, expected_prefix.begin() + static_cast<std::ptrdiff_t>(moov_offset + 4));
    EXPECT_EQ(slice(out, 0, S), expected_prefix);
    EXPECT_EQ(slice(out, S, 12), hex("00 00 00 0C 6D 64 61 74 00 01 A5 74"));  // 107892

    EXPECT_EQ(ids, c.output_track_ids);
    // If the video's identifier is missing, this becomes ids.size(), which is no valid index, and
    // the comparisons below fail.
    const std::size_t video_position = static_cast<std::size_t>(
        std::find(ids.begin(), ids.end(), video.track_id) - ids.begin());
    EXPECT_EQ(read_movie(dir / "out.mov").video_index, video_position);
    // The comma is part of the search so that index 1 is not found inside 10.
    EXPECT_NE(line.find("\"videoIndex\":" + std::to_string(video_position) + ","), std::string::npos) << line;
}

TEST_P(WrittenLayoutTest, CopiesUntouchedChildrenAndOnlyTheNextTrackId) {
    const LayoutCase& c = GetParam();
    // Every source child other than traks, and every untouched trak, is copied verbatim.
    for (const Child& child : source_moov) {
        if (child.type == FourCC("mvhd")) continue;
        // Tracks are matched by their whole bytes. The video's trak gets a changed tref, so its
        // old bytes must be gone from the new moov, just like those of an old timecode track.
        const bool is_video = std::ranges::equal(child.whole, video.atom);
        bool is_timecode = false;
        for (const TrackInfo& track : info.tracks)
            is_timecode |= std::ranges::equal(track.atom, child.whole) && track.sample_entry_type == FourCC("tmcd");
        const bool present =
            std::any_of(moov.begin(), moov.end(), [&](const Child& kept) { return kept.whole == child.whole; });
        // Checks both directions: an untouched child has to be there, and a replaced one must not
        // be.
        EXPECT_EQ(present, !is_video && !is_timecode) << child.type.text();
    }

    // Movie header: only its next track identifier may change.
    const Bytes mvhd = only(moov, "mvhd").payload;
    const Bytes source_mvhd = only(source_moov, "mvhd").payload;
    // The last 4 bytes are left out of this comparison and checked on their own below, against the
    // value the case expects.
    EXPECT_EQ(slice(mvhd, 0, mvhd.size() - 4), slice(source_mvhd, 0, source_mvhd.size() - 4));
    EXPECT_EQ(read_be_u32(mvhd, mvhd.size() - 4), c.next_track_id);
}

TEST_P(WrittenLayoutTest, RebuildsTheVideoTrackReferences) {
    const LayoutCase& c = GetParam();
    // Video track: the source children in order, with the rebuilt `tref`.
    const Child* out_video = nullptr;
    // Found by identifier and not by position, because removing a timecode track in front of the
    // video shifts it.
    for (const Child& child : moov)
        if (child.type == FourCC("trak") && track_id_of(child) == video.track_id) out_video = &child;
    ASSERT_NE(out_video, nullptr);
    const std::vector<Child> video_children = children_of(out_video->payload);
    const std::vector<Child> source_video_children = children_of(whole_atom_payload(video.atom));
    std::vector<std::string> expected_types = types_of(source_video_children);
    // A source without a tref gets one after its last child; an existing one is rebuilt in its own
    // place, so the list of types stays the same.
    if (std::find(expected_types.begin(), expected_types.end(), "tref") == expected_types.end())
        expected_types.push_back("tref");
    EXPECT_EQ(types_of(video_children), expected_types);
    for (const Child& child : source_video_children) {
        if (child.type != FourCC("tref")) {
            // The tref is left out here, since its content is meant to differ; it is compared as
            // parsed references below.
            EXPECT_EQ(only(video_children, child.type).whole, child.whole);
        }
    }
    std::vector<Reference> references;
    for (const Child& ref : children_of(only(video_children, "tref").payload)) {
        Reference r{ref.type.text(), {}};
        // Reads 4 bytes at a step, so a payload of 8 bytes gives two identifiers and an empty one
        // gives none.
        for (std::size_t i = 0; i < ref.payload.size(); i += 4) r.ids.push_back(read_be_u32(ref.payload, i));
        references.push_back(r);
    }
    EXPECT_EQ(references, c.video_references);
}

TEST_P(WrittenLayoutTest, AppendsTheNewTimecodeTrack) {
    const LayoutCase& c = GetParam();
    const Child& tc = moov.back();
    const std::vector<Child> source_video_children = children_of(whole_atom_payload(video.atom));
    // The new timecode track.
    const std::vector<Child> tc_children = children_of(tc.payload);
    // The result refers to bytes of video.atom. video is a member of the fixture and lives through
    // the whole test.
    const auto source_edts = find_optional_atom(whole_atom_payload(video.atom), "edts");
    const std::vector<std::string> expected_tc_types =
        source_edts ? std::vector<std::string>{"tkhd", "edts", "mdia"} : std::vector<std::string>{"tkhd", "mdia"};
    EXPECT_EQ(types_of(tc_children), expected_tc_types);
    if (source_edts) {
        // With the video's own edit list, the timecode is shifted and trimmed on the movie
        // timeline exactly as the picture is.
        EXPECT_EQ(only(tc_children, "edts").payload, Bytes(source_edts->begin(), source_edts->end()));
    }

    const Bytes tkhd = only(tc_children, "tkhd").payload;
    const Bytes video_tkhd = only(source_video_children, "tkhd").payload;
    ASSERT_EQ(tkhd.size(), video_tkhd.size());
    const bool v1 = tkhd[0] == 1;
    // The two header versions differ in the width of the times and the duration, which moves the
    // later fields. In version 0 the block starts at 32: identifier at 12, then 4 bytes for it, 4
    // reserved, 4 of duration and 8 reserved. In version 1 the same sum is 20 + 4 + 4 + 8 + 8 =
    // 44.
    const std::size_t id_at = v1 ? 20 : 12;
    const std::size_t block_at = v1 ? 44 : 32;
    EXPECT_EQ(tkhd[0], video_tkhd[0]);
    // The flags say that the track is part of the movie without being enabled.
    EXPECT_EQ(slice(tkhd, 1, 3), hex("00 00 02"));
    EXPECT_EQ(slice(tkhd, 4, id_at - 4), slice(video_tkhd, 4, id_at - 4));  // times kept
    EXPECT_EQ(read_be_u32(tkhd, id_at), c.timecode_id);
    // Covers the duration and the reserved bytes around it, so the new track has to last as long
    // as the video's.
    EXPECT_EQ(slice(tkhd, id_at + 4, block_at - id_at - 4), slice(video_tkhd, id_at + 4, block_at - id_at - 4));
    // These 52 bytes are 8 for layer, group and volume, 36 for the matrix and 8 for width and
    // height. They are fixed values and not the video's, so a rotated or scaled picture does not
    // pass that on to the timecode track.
    EXPECT_EQ(slice(tkhd, block_at, 52), hex("00 00 00 00 00 00 00 00  00 01 00 00 00 00 00 00 00 00 00 00"
                                             "00 00 00 00 00 01 00 00 00 00 00 00  00 00 00 00 00 00 00 00"
                                             "40 00 00 00  00 00 00 00 00 00 00 00"));
    // Bytes beyond the fields defined for the header are carried over too; for a header of
    // standard length both slices are empty.
    EXPECT_EQ(slice(tkhd, block_at + 52, tkhd.size() - block_at - 52),
              slice(video_tkhd, block_at + 52, video_tkhd.size() - block_at - 52));

    const std::vector<Child> mdia = children_of(only(tc_children, "mdia").payload);
    EXPECT_EQ(types_of(mdia), (std::vector<std::string>{"mdhd", "hdlr", "minf"}));
    Bytes expected_mdhd = only(children_of(only(source_video_children, "mdia").payload), "mdhd").payload;
    // The language code is the first half of the last 4 bytes and is expected to be 0. The rest,
    // time scale and duration included, must equal the video's.
    expected_mdhd[expected_mdhd.size() - 4] = 0;
    expected_mdhd[expected_mdhd.size() - 3] = 0;
    EXPECT_EQ(only(mdia, "mdhd").payload, expected_mdhd);
    EXPECT_EQ(only(mdia, "hdlr").whole, hex("00 00 00 30 68 64 6C 72 00 00 00 00 00 00 00 00 74 6D 63 64"
                                            "00 00 00 00 00 00 00 00 00 00 00 00"
                                            "54 69 6D 65 43 6F 64 65 48 61 6E 64 6C 65 72 00"));
    const std::vector<Child> minf = children_of(only(mdia, "minf").payload);
    EXPECT_EQ(types_of(minf), (std::vector<std::string>{"gmhd", "dinf", "stbl"}));
    EXPECT_EQ(only(minf, "gmhd").whole,
              hex("00 00 00 49 67 6D 68 64 00 00 00 18 67 6D 69 6E 00 00 00 00 00 40 80 00 80 00 80 00 00 00 00 00"
                  "00 00 00 29 74 6D 63 64 00 00 00 21 74 63 6D 69 00 00 00 00 00 00 00 00 00 0C 00 00 00 00 00 00"
                  "00 00 FF FF FF FF FF FF 00"));
    EXPECT_EQ(only(minf, "dinf").whole, hex("00 00 00 24 64 69 6E 66 00 00 00 1C 64 72 65 66 00 00 00 00 00 00 00 01"
                                            "00 00 00 0C 75 72 6C 20 00 00 00 01"));
    const std::vector<Child> stbl = children_of(only(minf, "stbl").payload);
    EXPECT_EQ(types_of(stbl), (std::vector<std::string>{"stsd", "stts", "stsc", "stsz", "stco"}));
    EXPECT_EQ(only(stbl, "stsd").whole,
              hex("00 00 00 34 73 74 73 64 00 00 00 00 00 00 00 01 00 00 00 24 74 6D 63 64 00 00 00 00 00 00 00 01"
                  "00 00 00 00 00 00 00 03 00 00 75 30 00 00 03 E9 1E 00 00 00"));
    // One entry with one sample that lasts the whole media duration of the video. The field has 32
    // bits, which is why a longer duration is refused, as WriteRefusalTest checks.
    EXPECT_EQ(only(stbl, "stts").payload, be32({0, 1, 1, static_cast<std::uint32_t>(video.media_duration)}));
    // From chunk 1 on, one sample to a chunk, using sample description 1.
    EXPECT_EQ(only(stbl, "stsc").payload, be32({0, 1, 1, 1, 1}));
    // A shared sample size of 4 with a count of 1, so no table of sizes follows.
    EXPECT_EQ(only(stbl, "stsz").payload, be32({0, 4, 1}));
    // The sample begins right behind the 8-byte header of the mdat that was appended at S.
    EXPECT_EQ(only(stbl, "stco").payload, be32({0, 1, static_cast<std::uint32_t>(S + 8)}));
}

// With tracks 1 and 2 in use the new one gets 3, and the movie's next identifier has to move on to
// 4.
LayoutCase no_timecode_track() {
    return {"no_timecode_track",
            [] { return build_movie(spec_of({test::video_track(), test::sound_track()})); },
            3,
            {1, 2, 3},
            4,
            {{"tmcd", {3}}}};
}

// The old timecode track 5 is replaced by a new track 5; the video's `tmcd` reference
// (to whatever track) becomes one reference to 5, after the other reference types.
Movie movie_with_timecode_5(std::uint32_t next_track_id) {
    TrackSpec video = test::video_track();
    video.extra_children = {
        Atom("tref", {}, {reference("chap", {2}), reference("tmcd", {7, 8}), reference("sync", {2}), reference("tmcd", {9})})};
    TrackSpec sound = test::sound_track("mp4a");
    // The sound track is copied unchanged, so its reference to track 5 stays valid only if the new
    // timecode track takes over that identifier.
    sound.extra_children = {Atom("tref", {}, {reference("tmcd", {5})})};
    TrackSpec timecode = test::timecode_track(0, 30000, 1001, 30, 1);
    timecode.track_id = 5;
    Movie movie = build_movie(spec_of({video, sound, timecode}));
    // Set after building, so that the header can disagree with the tracks, as with a next
    // identifier of 3 beside a track 5.
    set_next_track_id(movie, next_track_id);
    return movie;
}

// The stored value 3 is below the identifiers in use, so it is raised to one above the largest: 5
// + 1 = 6.
LayoutCase timecode_track_5_next_id_lower() {
    return {"timecode_track_5_next_id_lower",
            [] { return movie_with_timecode_5(3); },
            5,
            {1, 2, 5},
            6,
            {{"chap", {2}}, {"sync", {2}}, {"tmcd", {5}}}};
}

LayoutCase timecode_track_5_next_id_higher() {
    LayoutCase c = timecode_track_5_next_id_lower();
    c.name = "timecode_track_5_next_id_higher";
    c.make = [] { return movie_with_timecode_5(9); };
    // Already above the largest identifier, so 9 is kept and not lowered to 6.
    c.next_track_id = 9;
    return c;
}

// Identifier 1 is reused, but the new track goes to the end, so the order 1, 2, 3 becomes 2, 3, 1
// and the video moves from index 1 to index 0.
LayoutCase timecode_first() {
    return {"timecode_video_sound",
            [] {
                return build_movie(spec_of({test::timecode_track(0, 30000, 1001, 30, 1), test::video_track(),
                                            test::sound_track()}));
            },
            1,
            {2, 3, 1},
            4,
            {{"tmcd", {1}}}};
}

LayoutCase version_1_headers() {
    return {"tkhd_and_mdhd_version_1",
            [] {
                TrackSpec video = test::video_track();
                // Version 1 widens the times and durations to 64 bits. The new track's headers
                // take over the version of the video's, which this layout checks at the larger
                // offsets.
                video.tkhd_version = 1;
                video.mdhd_version = 1;
                return build_movie(spec_of({video}));
            },
            2,
            {1, 2},
            3,
            {{"tmcd", {2}}}};
}

LayoutCase video_edit_list() {
    return {"video_edts",
            [] {
                TrackSpec video = test::video_track();
                // The one layout here with an edts in the video, so the one that expects an edts
                // in the timecode track.
                video.edit = test::EditSpec{};
                video.edit->entries = {test::EditEntry{10010, 0, 0x10000}};
                return build_movie(spec_of({video, test::sound_track()}));
            },
            3,
            {1, 2, 3},
            4,
            {{"tmcd", {3}}}};
}

LayoutCase moov_before_mdat() {
    return {"moov_first_with_64_bit_mdat",
            [] {
                MovieSpec spec = spec_of({test::video_track(), test::sound_track()});
                // The old moov lies in front of the media here. It is renamed where it stands and
                // the new one still goes to the end, so the media does not have to move.
                spec.moov_first = true;
                spec.mdat_extended_header = true;
                return build_movie(spec);
            },
            3,
            {1, 2, 3},
            4,
            {{"tmcd", {3}}}};
}

// The video's `alis` self reference is copied as it is; the new track gets its `url `.
LayoutCase alis_references_and_subtitles() {
    return {"alis_references_and_subtitles_ending_on_zero_duration",
            [] {
                TrackSpec video = test::video_track();
                TrackSpec sound = test::sound_track();
                video.data_reference = "alis";
                sound.data_reference = "alis";
                return build_movie(spec_of({video, sound, test::subtitle_track()}));
            },
            4,
            {1, 2, 3, 4},
            5,
            {{"tmcd", {4}}}};
}

// The eight layouts run through each of the four tests above, so a new layout needs all its
// expected values filled in.
INSTANTIATE_TEST_SUITE_P(Sources, WrittenLayoutTest,
                         ::testing::Values(no_timecode_track(), timecode_track_5_next_id_lower(),
                                           timecode_track_5_next_id_higher(), timecode_first(), version_1_headers(),
                                           video_edit_list(), moov_before_mdat(), alis_references_and_subtitles()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Requests across rates: the sample entry and the stored frame number, or a refusal
// before OUTPUT exists.

struct RateCase {
    const char* name;
    std::uint32_t time_scale;
    std::uint32_t frame_duration;
    const char* request;
    // Together with frames and sample this is what a successful write must store; where failure is
    // set, these stay 0 and are not read.
    std::uint32_t flags;
    std::uint8_t frames;
    std::uint32_t sample;
    const char* failure = nullptr;
    friend void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }
};

class WriteRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(WriteRateTest, WritesSampleEntryAndFrameNumber) {
    const RateCase& c = GetParam();
    test::TempDir dir;
    build_movie(spec_of({test::video_track(c.time_scale, c.frame_duration)})).write(dir / "in.mov");
    if (c.failure != nullptr) {
        EXPECT_EQ(failure_of([&] { write_copy(dir / "in.mov", dir / "out.mov", c.request); }), c.failure);
        // The request is checked against the rate before the output is created, so not even an
        // empty file remains.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mov"));
        return;
    }
    write_copy(dir / "in.mov", dir / "out.mov", c.request);
    const MovieInfo written = read_movie(dir / "out.mov");
    EXPECT_EQ(written.start_timecode, std::optional<std::string>(c.request));
    // The new track is the last in the file, so back() finds it without a search.
    const TrackInfo& tc = written.tracks.back();
    const ByteView stsd = tc.sample_description;
    // Offsets into the stsd payload: 4 bytes of version and flags, 4 of count, 8 of entry size and
    // type, 8 up to the data reference index and 4 reserved put the flags at 28. Time scale, frame
    // duration and the one-byte frame count follow at 32, 36 and 40.
    EXPECT_EQ(read_be_u32(stsd, 28), c.flags);
    EXPECT_EQ(read_be_u32(stsd, 32), c.time_scale);
    EXPECT_EQ(read_be_u32(stsd, 36), c.frame_duration);
    EXPECT_EQ(stsd[40], c.frames);
    const Bytes out = test::read_file(dir / "out.mov");
    // The appended mdat starts where the source ended, and its sample lies 8 bytes further on.
    EXPECT_EQ(read_be_u32(out, std::filesystem::file_size(dir / "in.mov") + 8), c.sample);
}

// Flag 1 is drop-frame and 2 is the 24-hour limit, so a request with a semicolon stores 3 and one
// with a colon 2. The last drop-frame label of a day is 24 * 107892 - 1 = 2589407. 00:10:00;00 is
// 18000 - 2 * 9 = 17982, as minute 0 skips nothing. At 99 fps, 1 second and 98 frames make 197.
// 90000/3003 is the same rate as 30000/1001 and is stored as given. 00:01:00;01 does not exist,
// because that minute starts at ;02.
INSTANTIATE_TEST_SUITE_P(
    Requests, WriteRateTest,
    ::testing::Values(
        RateCase{"ntsc_drop", 30000, 1001, "01:00:00;00", 3, 30, 107892},
        RateCase{"ntsc_non_drop", 30000, 1001, "01:00:00:00", 2, 30, 108000},
        RateCase{"ntsc_drop_last_label", 30000, 1001, "23:59:59;29", 3, 30, 2589407},
        RateCase{"film", 24000, 1001, "01:00:00:00", 2, 24, 86400},
        RateCase{"film_last_frame", 24000, 1001, "23:59:59:23", 2, 24, 2073599},
        RateCase{"ntsc_double_drop", 60000, 1001, "00:01:00;04", 3, 60, 3600},
        RateCase{"pal", 25, 1, "10:00:00:00", 2, 25, 900000},
        RateCase{"fifty", 50, 1, "00:00:10:49", 2, 50, 549},
        RateCase{"ninety_nine", 99, 1, "00:00:01:98", 2, 99, 197},
        RateCase{"ntsc_in_other_units", 90000, 3003, "00:10:00;00", 3, 30, 17982},
        RateCase{"drop_at_25", 25, 1, "00:00:00;00", 0, 0, 0, "Drop-frame requires 29.97 or 59.94 fps"},
        RateCase{"skipped_label", 30000, 1001, "00:01:00;01", 0, 0, 0, "Skipped drop-frame timecode label"},
        RateCase{"frames_past_rate", 24000, 1001, "00:00:00:24", 0, 0, 0, "Timecode is outside the frame-rate range"},
        RateCase{"bad_form", 25, 1, "1:00:00:00", 0, 0, 0, "Use HH:MM:SS:FF timecode"},
        RateCase{"bad_digits", 25, 1, "0a:00:00:00", 0, 0, 0, "Invalid timecode digits"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Refusals: OUTPUT either is complete and verified or does not exist.

struct RefusalCase {
    const char* name;
    std::function<void(Movie&)> edit;  // breaks an otherwise writable source
    const char* failure;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class WriteRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WriteRefusalTest, RefusesBeforeCreatingOutput) {
    const RefusalCase& c = GetParam();
    test::TempDir dir;
    Movie movie = build_movie(spec_of({test::video_track(), test::sound_track()}));
    // The edit may change single atoms or put a whole new movie in place of this one.
    c.edit(movie);
    movie.write(dir / "in.mov");
    ASSERT_NO_THROW(read_movie(dir / "in.mov"));  // the reader accepts it; the writer refuses
    EXPECT_EQ(failure_of([&] { write_copy(dir / "in.mov", dir / "out.mov", "00:00:00:00"); }), c.failure);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mov"));
}

void set_track_id(Movie& movie, std::size_t track, std::uint32_t id) {
    // Offset 12 holds for a version 0 tkhd, which the movies edited here have.
    test::put_u32(movie.trak(track).at("tkhd").payload, 12, id);
}

// Without a timecode track the new identifier would be 0xFFFFFFFF + 1, which does not fit 32 bits.
// With one, the identifier is reused, but the next identifier overflows in the same way. A version
// 0 tkhd needs 84 bytes up to the end of its height, so 83 is one short. The unparsable tref
// claims a child of 9 bytes where 8 are left.
INSTANTIATE_TEST_SUITE_P(
    Sources, WriteRefusalTest,
    ::testing::Values(
        RefusalCase{"largest_track_id_without_timecode", [](Movie& m) { set_track_id(m, 1, 0xFFFFFFFF); },
                    "Track identifier overflow"},
        RefusalCase{"timecode_track_with_largest_id",
                    [](Movie& m) {
                        // Built anew because the prepared movie has no timecode track whose
                        // identifier could be raised.
                        MovieSpec spec = spec_of({test::video_track(), test::timecode_track(0, 30000, 1001, 30, 1)});
                        spec.tracks[1].track_id = 0xFFFFFFFF;
                        m = build_movie(spec);
                    },
                    "Track identifier overflow"},
        RefusalCase{"media_duration_of_2_to_the_32",
                    [](Movie& m) {
                        // Four frames of 2^30 units last 2^32, one more than 32 bits can hold. The
                        // mdhd has to be version 1 to store that duration at all.
                        TrackSpec video = test::video_track(0xFFFFFFFF, 1u << 30, 4);
                        video.mdhd_version = 1;
                        m = build_movie(spec_of({video}));
                    },
                    "Timecode media duration exceeds supported 32-bit range"},
        RefusalCase{"video_tkhd_too_short_for_the_matrix",
                    [](Movie& m) { m.trak(0).at("tkhd").payload.resize(83); }, "Truncated movie metadata"},
        RefusalCase{"two_video_trefs",
                    [](Movie& m) {
                        // One tref is rebuilt in place, but with two there is no telling which
                        // should get the new reference.
                        m.trak(0).add(Atom("tref", {}, {reference("chap", {2})}));
                        m.trak(0).add(Atom("tref", {}, {reference("chap", {2})}));
                    },
                    "Duplicate metadata atom"},
        RefusalCase{"unparsable_video_tref",
                    [](Movie& m) { m.trak(0).add(Atom("tref", hex("00 00 00 09 63 68 61 70"))); },
                    "Invalid movie atom size"}),
    [](const auto& info) { return std::string(info.param.name); });

// An atom whose size field is 0 runs to the end of its parent. Followed by the appended
// `tref`, or by the appended `tmcd` reference, it would swallow them: the written copy
// keeps such an atom's meaning by giving it its real size.
struct OpenEndedCase {
    const char* name;
    std::vector<Atom> video_extra;           // the video trak's last children, open-ended last
    std::vector<Reference> video_references;  // the rebuilt video `tref`, in order
    friend void PrintTo(const OpenEndedCase& c, std::ostream* os) { *os << c.name; }
};

class OpenEndedChildTest : public ::testing::TestWithParam<OpenEndedCase> {};

TEST_P(OpenEndedChildTest, AppendedAtomsStayOutside) {
    const OpenEndedCase& c = GetParam();
    test::TempDir dir;
    TrackSpec video = test::video_track();
    video.extra_children = c.video_extra;
    build_movie(spec_of({video, test::sound_track()})).write(dir / "in.mov");
    // Nothing is checked on the spot; both cases show themselves in how the written atoms parse
    // below.
    write_copy(dir / "in.mov", dir / "out.mov", "01:00:00:00");

    const MovieInfo written = read_movie(dir / "out.mov");
    const std::vector<Child> children = children_of(whole_atom_payload(written.tracks[written.video_index].atom));
    std::vector<Reference> references;
    // Were an open-ended udta copied with size 0, the tref behind it would be parsed as part of
    // it, and looking for exactly one tref would fail here.
    for (const Child& ref : children_of(only(children, "tref").payload)) {
        Reference r{ref.type.text(), {}};
        for (std::size_t i = 0; i < ref.payload.size(); i += 4) r.ids.push_back(read_be_u32(ref.payload, i));
        references.push_back(r);
    }
    EXPECT_EQ(references, c.video_references);
    // Checked in the case that has a udta: its payload must neither lose bytes nor take in the
    // appended tref.
    const Bytes udta_payload = hex("00 00 00 0C 61 62 63 64 01 02 03 04");
    if (const auto udta = std::find_if(children.begin(), children.end(),
                                       [](const Child& child) { return child.type == FourCC("udta"); });
        udta != children.end()) {
        EXPECT_EQ(udta->payload, udta_payload);
    }
}

Atom open_ended(Atom atom) {
    // Overrides the size that is written into the header and leaves the payload as it is.
    atom.size_field = 0;
    return atom;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, OpenEndedChildTest,
    ::testing::Values(
        OpenEndedCase{"last_video_child", {open_ended(Atom("udta", hex("00 00 00 0C 61 62 63 64 01 02 03 04")))},
                      {{"tmcd", {3}}}},
        OpenEndedCase{"last_reference",
                      {Atom("tref", {}, {reference("sync", {2}), open_ended(reference("chap", {2}))})},
                      {{"sync", {2}}, {"chap", {2}}, {"tmcd", {3}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteOutputTest, ExistingOutputIsRefusedAndLeftUnchanged) {
    test::TempDir dir;
    build_movie().write(dir / "in.mov");
    const Bytes source = test::read_file(dir / "in.mov");
    test::write_file(dir / "out.mov", hex("01 02 03"));
    // The output must be created exclusively: opening with truncation would succeed here and
    // destroy the three bytes.
    EXPECT_EQ(failure_of([&] { write_copy(dir / "in.mov", dir / "out.mov", "00:00:00:00"); }),
              "File exists (os error 17)");
    EXPECT_EQ(test::read_file(dir / "out.mov"), hex("01 02 03"));
    // INPUT itself is an existing file too, so it can never be overwritten.
    EXPECT_EQ(failure_of([&] { write_copy(dir / "in.mov", dir / "in.mov", "00:00:00:00"); }),
              "File exists (os error 17)");
    EXPECT_EQ(test::read_file(dir / "in.mov"), source);
}

TEST(WriteOutputTest, DanglingSymbolicLinkAsOutputIsRefused) {
    test::TempDir dir;
    build_movie().write(dir / "in.mov");
    std::filesystem::create_symlink(dir / "elsewhere.mov", dir / "out.mov");
    // A check that follows the link would find nothing and let the write create elsewhere.mov
    // through it. Creation has to treat the link itself as an existing name.
    EXPECT_EQ(failure_of([&] { write_copy(dir / "in.mov", dir / "out.mov", "00:00:00:00"); }),
              "File exists (os error 17)");
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.mov"));
}

TEST(WriteOutputTest, MissingOutputFolderIsRefused) {
    test::TempDir dir;
    build_movie().write(dir / "in.mov");
    // The missing folder is not created on the way, which the next check confirms.
    EXPECT_EQ(failure_of([&] { write_copy(dir / "in.mov", dir / "missing" / "out.mov", "00:00:00:00"); }),
              "No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// A name ending in a separator is a folder's name: refused with the system's text, whether or
// not such a folder exists.
TEST(WriteOutputTest, OutputNameEndingInSeparatorIsRefused) {
    test::TempDir dir;
    build_movie().write(dir / "in.mov");
    std::filesystem::create_directory(dir / "folder");
    // The first name does not exist and the second is a real folder; both must give the same text.
    for (const char* name : {"out.mov/", "folder/"})
        EXPECT_EQ(failure_of([&] { write_copy(dir / "in.mov", (dir / name).string(), "00:00:00:00"); }),
                  "Is a directory (os error 21)")
            << name;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mov"));
}

TEST(WriteOutputTest, UnreadableOrTruncatedSourceLeavesNoOutput) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "folder.mov");
    EXPECT_EQ(failure_of([&] { write_copy(dir / "folder.mov", dir / "out.mov", "00:00:00:00"); }),
              "Is a directory (os error 21)");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mov"));

    Bytes bytes = build_movie().bytes();
    // With its last byte gone, the final atom claims to run one byte past the end of the file, so
    // parsing fails before an output is made.
    bytes.resize(bytes.size() - 1);
    test::write_file(dir / "cut.mov", bytes);
    EXPECT_EQ(failure_of([&] { write_copy(dir / "cut.mov", dir / "out.mov", "00:00:00:00"); }), "Invalid movie atom size");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mov"));
}

// The file channel with one step of the test's own run before a given copy step: the test
// changes the files on disk while the copy is under way, or fails the copy there.
class InjectedStepChannel : public CopyChannel {
public:
    // before_step counts from 0, so 1 means after the first transfer and before the second.
    InjectedStepChannel(const File& source, const File& output, int before_step, std::function<void()> step)
        : inner_(source, output), before_step_(before_step), step_(std::move(step)) {}
    std::size_t transfer(std::uint64_t offset, std::size_t length) override {
        // The counter goes up before the step runs, so the step happens once even if it throws. In
        // that case the transfer below is not reached, and the exception comes out of the copy
        // like a failure of its own.
        if (steps_++ == before_step_) step_();
        return inner_.transfer(offset, length);
    }

private:
    FileCopyChannel inner_;
    int before_step_;
    std::function<void()> step_;
    int steps_ = 0;
};

CopyChannelFactory inject_before_step(int before_step, std::function<void()> step) {
    // Captures by value, so the factory keeps its own copy of the step. What the step itself
    // captures by reference, such as a test's folder, has to outlive the write.
    return [=](const File& source, const File& output) {
        return std::make_unique<InjectedStepChannel>(source, output, before_step, step);
    };
}

// A source of 10 MiB of samples, copied in three steps.
void write_large_source(const std::filesystem::path& path) {
    TrackSpec video = test::video_track();
    // Ten samples of 1 MiB make the copy long enough to have a second step, which the injected
    // changes need.
    video.sample_sizes.assign(10, 1024 * 1024);
    build_movie(spec_of({video})).write(path);
}

// EIO is error 5, and its text is what tells a failed copy from the other refusals in the tests
// below. Being noreturn, it can end a function that owes a value.
[[noreturn]] void fail_copy() { throw_os_error(EIO); }

TEST(WriteOutputTest, SourceShortenedDuringCopyLeavesNoOutput) {
    test::TempDir dir;
    write_large_source(dir / "in.mov");
    std::ostringstream progress;
    // By then 4 MiB have been copied, so cutting the file to 6 MiB leaves the second step 2 MiB to
    // read and the third nothing.
    const CopyChannelFactory shorten =
        inject_before_step(1, [&] { std::filesystem::resize_file(dir / "in.mov", 6 * 1024 * 1024); });
    EXPECT_EQ(failure_of([&] { write_timecode_copy(dir / "in.mov", dir / "out.mov", "00:00:00;00", progress, shorten); }),
              "Source changed or was truncated during copying");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mov"));
    // Copying counts for 0.9 of the progress. The source is slightly larger than 10 MiB, so 4 MiB
    // come to just under 0.36 and 6 MiB to just under 0.54, shown as 0.35 and 0.53. No 0.9
    // follows, since the copy did not finish.
    EXPECT_EQ(progress.str(), "progress=0.35\nprogress=0.53\n");
}

// Overwritten in place at the same size: no read comes up short, but the copy would mix old
// and new media, so the changed modification time fails the write.
TEST(WriteOutputTest, SourceOverwrittenInPlaceDuringCopyLeavesNoOutput) {
    test::TempDir dir;
    write_large_source(dir / "in.mov");
    // A past time, so the overwrite below shows even on a coarse file-system clock.
    std::filesystem::last_write_time(dir / "in.mov", std::filesystem::file_time_type{});
    const auto size = std::filesystem::file_size(dir / "in.mov");
    const CopyChannelFactory overwrite = inject_before_step(1, [&] {
        // Opened without O_TRUNC, so the write replaces bytes in the middle and leaves the length
        // alone.
        const UniqueFd fd(::open((dir / "in.mov").c_str(), O_WRONLY | O_CLOEXEC));
        const Bytes other(1024 * 1024, 0x5A);
        // The ASSERT leaves this lambda and not the test; the copy would go on, with the failure
        // recorded.
        ASSERT_EQ(::pwrite(fd.get(), other.data(), other.size(), 1024), static_cast<ssize_t>(other.size()));
    });
    std::ostringstream progress;
    EXPECT_EQ(failure_of([&] { write_timecode_copy(dir / "in.mov", dir / "out.mov", "00:00:00;00", progress, overwrite); }),
              "Source changed or was truncated during copying");
    // Confirms that the size did not change, so the refusal cannot have come from a length check.
    EXPECT_EQ(std::filesystem::file_size(dir / "in.mov"), size);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mov"));
}

// The output folder renamed while the copy runs: the written movie is not at OUTPUT, so the
// write fails, and its file does not stay in the folder under its new name either.
TEST(WriteOutputTest, OutputFolderRenamedDuringCopy) {
    // Both ways out of the copy are tried, because cleaning up after an error and noticing a moved
    // file after a full copy are separate demands.
    for (const bool copy_fails : {false, true}) {
        SCOPED_TRACE(copy_fails ? "copy fails after the rename" : "copy completes");
        test::TempDir dir;
        write_large_source(dir / "in.mov");
        std::filesystem::create_directory(dir / "folder");
        const CopyChannelFactory rename_folder = inject_before_step(1, [&] {
            // From here on the path folder/out.mov leads nowhere, so removing the output by that
            // path would miss a file that now lies in moved.
            std::filesystem::rename(dir / "folder", dir / "moved");
            if (copy_fails) fail_copy();
        });
        std::ostringstream progress;
        const std::string outcome = failure_of(
            [&] { write_timecode_copy(dir / "in.mov", dir / "folder" / "out.mov", "01:00:00;00", progress, rename_folder); });
        // The copy's own error is reported when there is one; otherwise the missing path is.
        EXPECT_EQ(outcome, copy_fails ? "Input/output error (os error 5)" : "No such file or directory (os error 2)");
        EXPECT_TRUE(std::filesystem::is_empty(dir / "moved"));
    }
}

// Another file put at OUTPUT's name while the copy runs (this run's file moved aside, where it
// has a name yet) is neither taken for the written movie nor removed, and the write fails.
TEST(WriteOutputTest, OtherFileAtOutputNameIsNeitherVerifiedNorRemoved) {
    for (const bool copy_fails : {false, true}) {
        SCOPED_TRACE(copy_fails ? "copy fails after the swap" : "copy completes");
        test::TempDir dir;
        write_large_source(dir / "in.mov");
        const CopyChannelFactory swap = inject_before_step(1, [&] {
            // Works with both ways of creating the output: a file that already has its name is
            // moved away, and one without a name yet leaves nothing to move.
            if (std::filesystem::exists(dir / "out.mov")) std::filesystem::rename(dir / "out.mov", dir / "aside.mov");
            test::write_file(dir / "out.mov", hex("AA BB"));
            if (copy_fails) fail_copy();
        });
        std::ostringstream progress;
        const std::string outcome =
            failure_of([&] { write_timecode_copy(dir / "in.mov", dir / "out.mov", "01:00:00;00", progress, swap); });
        // A completed copy finds its name taken and reports that; a failed one keeps its first
        // error even though the name is taken as well.
        EXPECT_EQ(outcome, copy_fails ? "Input/output error (os error 5)" : "File exists (os error 17)");
        // The two bytes must survive in both runs, so removing whatever lies at the output path
        // would fail here.
        EXPECT_EQ(test::read_file(dir / "out.mov"), hex("AA BB"));
    }
}

TEST(WriteOutputTest, CopyFailureAfterCreationDeletesOutput) {
    test::TempDir dir;
    build_movie().write(dir / "in.mov");
    class FailingChannel : public CopyChannel {
    public:
        // Fails on the first transfer, before a single byte is copied, whatever offset and length
        // are asked for.
        std::size_t transfer(std::uint64_t, std::size_t) override { fail_copy(); }
    };
    std::ostringstream progress;
    EXPECT_EQ(failure_of([&] {
                  write_timecode_copy(dir / "in.mov", dir / "out.mov", "00:00:00;00", progress,
                                      [](const File&, const File&) { return std::make_unique<FailingChannel>(); });
              }),
              "Input/output error (os error 5)");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mov"));
}

}  // namespace
}  // namespace tavrel::engine
