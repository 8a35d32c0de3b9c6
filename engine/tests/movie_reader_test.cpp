// The movie reader on movies made by the test movie builder: what it accepts, and one
// fixture for every refusal of the reader, the track parser and the sample-table checks.
#include "movie_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "engine_error.hpp"
#include "movie_builder.hpp"
#include "test_files.hpp"

namespace tavrel::engine {
namespace {

using test::Atom;
using test::be32;
using test::build_movie;
using test::Movie;
using test::MovieSpec;
using test::put_u16;
using test::put_u32;
using test::put_u64;
using test::TempDir;
using test::TrackSpec;

// The payload of an atom inside track `index`, by path below its trak.
Bytes& payload(Movie& movie, std::size_t index, std::string_view path) { return movie.trak(index).at(path).payload; }

// Returns the sample table of a track by reference, so a tree edit changes the movie in place;
// index 0 is the video in the default spec.
Atom& stbl(Movie& movie, std::size_t index = 0) { return movie.trak(index).at("mdia/minf/stbl"); }

// Turns a read into one comparable string. EngineError alone is caught, so any other exception
// escapes and gtest reports it as a failure instead of a refusal.
std::string read_outcome(const std::filesystem::path& path) {
    try {
        read_movie(path);
    } catch (const EngineError& error) {
        return std::string(error.message());
    }
    return "accepted";
}

std::string read_outcome(const Bytes& bytes) {
    TempDir dir;
    test::write_file(dir / "movie.mov", bytes);
    return read_outcome(dir / "movie.mov");
}

// The argument counts payload bytes, and the header adds 8: free_atom(8) takes 16 bytes, so a
// written size of 17 reaches one byte past it, and 7 is one less than a header.
Atom free_atom(std::size_t payload) { return Atom("free", Bytes(payload, 0)); }

// `count` empty free atoms as raw bytes.
Bytes free_headers(std::size_t count) {
    // Each atom is a size of 8 followed by its type, with no payload. One flat buffer stands in
    // for a million Atom objects; the limit cases subtract the children moov already has, so that
    // both kinds together reach max_atoms_per_list exactly or pass it by one.
    Bytes out;
    out.reserve(count * 8);
    for (std::size_t i = 0; i < count; ++i) append_bytes(out, be32({8, 0x66726565}));
    return out;
}

// One fixture: a spec edit, then a tree edit, then a raw byte edit (each optional).
struct ReadCase {
    // Becomes part of the gtest name, so it must be unique within its table and hold just letters,
    // digits or underscores.
    const char* name;
    // Runs before the build, so table contents and chunk offsets follow from the change.
    std::function<void(MovieSpec&)> spec;
    // Runs on the built tree: chunk offsets stay as they were computed, but parent sizes are
    // worked out again when the bytes are written, unless size_field overrides one.
    std::function<void(Movie&)> tree;
    // Runs on the final bytes, for what the tree cannot express, such as a file of seven bytes or
    // an atom cut short.
    std::function<void(Bytes&)> raw;
    const char* outcome;  // "accepted" or the refusal message
};

// Builds the file in the three stages of ReadCase. In the default layout the movie is ftyp, mdat,
// moov; because moov comes last, tree edits inside it can change its length without moving the
// media that the chunk offsets point at.
Bytes make_fixture(const ReadCase& c) {
    MovieSpec spec;
    if (c.spec) c.spec(spec);
    Movie movie = build_movie(spec);
    if (c.tree) c.tree(movie);
    Bytes bytes = movie.bytes();
    if (c.raw) c.raw(bytes);
    return bytes;
}

class ReadMovieTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadMovieTest, AcceptsOrRefuses) { EXPECT_EQ(read_outcome(make_fixture(GetParam())), GetParam().outcome); }

std::string case_name(const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; }

constexpr const char* accepted = "accepted";
constexpr const char* truncated = "Truncated movie metadata";
constexpr const char* missing = "Missing or duplicate required metadata atom";
constexpr const char* outside = "Sample points outside local media data";
constexpr const char* trimmed = "Trimmed or complex video edit lists are not supported yet";
constexpr const char* external = "External media references are not supported";
constexpr const char* bad_mapping = "Invalid sample-to-chunk mapping";

// With the default single video track, the sound lands at index 1, which is why later edits use
// tracks[1] or trak(1).
void with_sound(MovieSpec& spec) { spec.tracks.push_back(test::sound_track()); }

// A valid but hostile layout: 20,000 empty `mdat` atoms before the one that holds the
// media, and a video of 3,000 one-sample chunks (each chunk once searched every range).
constexpr std::uint32_t empty_mdat_count = 20'000;
// With one sample per chunk, sample k is also chunk k, and its stco entry sits at byte 8 + 4 * k.
// Trying each of the 20,000 empty ranges for each of the 3,000 video chunks would take 60 million
// steps.
void many_empty_mdats_first(MovieSpec& spec) {
    spec.before_mdat.assign(empty_mdat_count, Atom("mdat"));
    spec.tracks[0] = test::video_track(30000, 1001, 3000);
    spec.tracks[0].sample_sizes.assign(3000, 16);
    spec.tracks[0].samples_per_chunk = 1;
    with_sound(spec);
}
// The payload position of the index-th of those empty atoms (they follow the 20-byte ftyp).
std::uint32_t empty_mdat_payload(std::uint32_t index) { return 20 + 8 * index + 8; }
// A default EditSpec is a plain edit that the reader accepts; several cases start from it and
// damage the atom in the tree stage.
void plain_edit(MovieSpec& spec) { spec.tracks[0].edit = test::EditSpec{}; }

// Top-level layout and movie-level rules.
const ReadCase file_cases[] = {
    {"Plain", {}, {}, {}, accepted},
    {"FastStartWithSoundAndCoverArt",
     [](MovieSpec& s) {
         // With moov ahead of mdat the chunk offsets depend on the length of moov, so this goes
         // through the spec, where the builder can work them out.
         s.moov_first = true;
         with_sound(s);
         s.tracks.push_back(test::cover_art_track());
     },
     {}, {}, accepted},
    {"EmptyFile", {}, {}, [](Bytes& b) { b.clear(); }, "Expected one movie metadata atom"},
    {"OneByte", {}, {}, [](Bytes& b) { b.assign(1, 0); }, "Truncated movie atom header"},
    {"SevenBytes", {}, {}, [](Bytes& b) { b.assign(7, 0); }, "Truncated movie atom header"},
    {"StrayBytesAfterMovie", {}, {}, [](Bytes& b) { b.insert(b.end(), 7, 0); }, "Truncated movie atom header"},
    {"ExtendedSizeCutShort", {}, {},
     [](Bytes& b) {
         // A 32-bit size of 1 announces a 64-bit length after the type. Three of its eight bytes
         // are present, so the basic 8-byte header reads well and the failure comes in the second
         // step.
         const Bytes tail = {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0};
         b.insert(b.end(), tail.begin(), tail.end());
     },
     "failed to fill whole buffer"},
    {"OpenEndedFreeAtEnd", {}, [](Movie& m) { m.top.push_back(Atom("free")); m.top.back().size_field = 0; }, {},
     "Open-ended movie atoms are not supported yet"},
    {"TopLevelSizeBelowHeader", {}, [](Movie& m) { m.top.push_back(free_atom(8)); m.top.back().size_field = 7; }, {},
     "Invalid movie atom size"},
    {"TopLevelSizePastEnd", {}, [](Movie& m) { m.top.push_back(free_atom(8)); m.top.back().size_field = 17; }, {},
     "Invalid movie atom size"},
    {"TopLevelExtendedSizeBelowHeader", {},
     [](Movie& m) {
         // An extended header takes 4 + 4 + 8 = 16 bytes, so 15 is the largest length that cannot
         // even hold it.
         m.top.push_back(free_atom(8));
         m.top.back().extended_header = true;
         m.top.back().extended_size = 15;
     },
     {}, "Invalid movie atom size"},
    {"ExtendedMdatAndMoov", [](MovieSpec& s) { s.mdat_extended_header = true; },
     [](Movie& m) { m.moov().extended_header = true; }, {}, accepted},
    {"NoMoov", {}, [](Movie& m) { m.moov().type = "moof"; }, {}, "Expected one movie metadata atom"},
    {"TwoMoov", {}, [](Movie& m) { m.top.push_back(m.moov()); }, {}, "Expected one movie metadata atom"},
    {"MoofBesideMoov", {}, [](Movie& m) { m.top.push_back(Atom("moof")); }, {},
     "Fragmented movies are not supported yet"},
    {"Mfra", {}, [](Movie& m) { m.top.push_back(Atom("mfra")); }, {}, "Fragmented movies are not supported yet"},
    {"Mvex", {}, [](Movie& m) { m.moov().add(Atom("mvex")); }, {},
     "Fragmented or compressed movie metadata is not supported yet"},
    {"Cmov", {}, [](Movie& m) { m.moov().add(Atom("cmov")); }, {},
     "Fragmented or compressed movie metadata is not supported yet"},
    {"MoovChildOverruns", {}, [](Movie& m) { m.moov().add(free_atom(4)).size_field = 13; }, {},
     "Invalid movie atom size"},
    {"MoovTrailingBytes", {}, [](Movie& m) { m.moov().size_field = static_cast<std::uint32_t>(m.moov().size() + 3); },
     [](Bytes& b) { b.insert(b.end(), 3, 0); }, truncated},
    {"MillionAndOneMoovChildren", {},
     [](Movie& m) { m.moov().payload = free_headers(max_atoms_per_list - m.moov().children.size()); }, {},
     accepted},
    {"MillionAndTwoMoovChildren", {},
     [](Movie& m) { m.moov().payload = free_headers(max_atoms_per_list + 1 - m.moov().children.size()); }, {},
     "Too many metadata atoms"},
    {"NoMvhd", {}, [](Movie& m) { m.moov().remove("mvhd"); }, {}, missing},
    {"TwoMvhd", {}, [](Movie& m) { m.moov().add(m.moov().at("mvhd")); }, {}, missing},
    {"EmptyMvhd", {}, [](Movie& m) { m.moov().at("mvhd").payload.clear(); }, {}, "Unsupported movie header version"},
    {"MvhdVersion2BeforeBrokenTrack", {},
     [](Movie& m) {
         // Both faults are present at once; the expected text shows that the movie header is
         // checked before a track is parsed.
         m.moov().at("mvhd").payload[0] = 2;
         m.trak(0).remove("mdia");
     },
     {}, "Unsupported movie header version"},
    {"MvhdVersion1", [](MovieSpec& s) { s.mvhd_version = 1; }, {}, {}, accepted},
    {"MvhdTooShortForTimeScale", {}, [](Movie& m) { m.moov().at("mvhd").payload.resize(15); }, {}, truncated},
    {"MvhdTimeScaleZero", {}, [](Movie& m) { put_u32(m.moov().at("mvhd").payload, 12, 0); }, {},
     "Invalid movie time scale"},
    {"DuplicateTrackIds", [](MovieSpec& s) { with_sound(s); s.tracks[1].track_id = 1; }, {}, {},
     "Duplicate or invalid track identifiers"},
    {"TrackIdZero", [](MovieSpec& s) { s.tracks[0].track_id = 0; }, {}, {}, "Duplicate or invalid track identifiers"},
    {"NoTrack", [](MovieSpec& s) { s.tracks.clear(); }, {}, {}, "Expected one primary video track"},
    {"SoundOnly", [](MovieSpec& s) { s.tracks = {test::sound_track()}; }, {}, {}, "Expected one primary video track"},
    {"TwoVideoTracks", [](MovieSpec& s) { s.tracks.push_back(test::video_track()); }, {}, {},
     "Expected one primary video track"},
    {"TwoSampleJpegVideo",
     [](MovieSpec& s) {
         // Cover art is recognised by a single jpeg sample. With two samples the track counts as
         // video, making two candidates. The timing and the size list both say two samples, so
         // that the count is the one thing to object to; 2 * 5005 is 10010, the same total as the
         // main video's 10 * 1001.
         TrackSpec art = test::cover_art_track();
         art.timing = {{2, 5005}};
         art.sample_sizes = {32, 32};
         s.tracks.push_back(art);
     },
     {}, {}, "Expected one primary video track"},
    {"CoverArtFirst", [](MovieSpec& s) { s.tracks.insert(s.tracks.begin(), test::cover_art_track()); }, {}, {},
     accepted},
    {"VariableFrameRate", [](MovieSpec& s) { s.tracks[0].timing = {{9, 1001}, {1, 1002}}; }, {}, {},
     "Variable frame rate movies are not supported yet"},
    {"VariableFrameRateBeforeRateRange", [](MovieSpec& s) { s.tracks[0].timing = {{9, 1000}, {1, 2000}}; s.tracks[0].time_scale = 1; },
     {}, {}, "Variable frame rate movies are not supported yet"},
    {"Rate99", [](MovieSpec& s) { s.tracks[0] = test::video_track(99, 1); }, {}, {}, accepted},
    {"Rate1", [](MovieSpec& s) { s.tracks[0] = test::video_track(1, 1); }, {}, {}, accepted},
    {"Rate100", [](MovieSpec& s) { s.tracks[0] = test::video_track(100, 1); }, {}, {}, "Unsupported frame rate"},
    {"RateBelowOne", [](MovieSpec& s) { s.tracks[0] = test::video_track(1000, 1001); }, {}, {},
     "Unsupported frame rate"},
    {"Rate23976", [](MovieSpec& s) { s.tracks[0] = test::video_track(24000, 1001); }, {}, {}, accepted},
    {"EncryptedSound", [](MovieSpec& s) { s.tracks.push_back(test::sound_track("enca")); }, {}, {},
     "Encrypted media is not supported"},
    {"EncryptedVideo", [](MovieSpec& s) { s.tracks[0].sample_entry = "encv"; }, {}, {},
     "Encrypted media is not supported"},
    {"MediaInFreeInsteadOfMdat", {}, [](Movie& m) { m.mdat().type = "free"; }, {}, outside},
    {"HundredThousandAndOneAtoms", {},
     [](Movie& m) {
         while (m.top.size() < max_top_level_atoms) m.top.push_back(Atom("free"));
     },
     {}, accepted},
    {"HundredThousandAndTwoAtoms", {},
     [](Movie& m) {
         while (m.top.size() < max_top_level_atoms + 1) m.top.push_back(Atom("free"));
     },
     {}, "Too many top-level movie atoms"},
};
INSTANTIATE_TEST_SUITE_P(File, ReadMovieTest, ::testing::ValuesIn(file_cases), case_name);

// The primary video track's edit list.
const ReadCase edit_cases[] = {
    {"PlainVersion0", plain_edit, {}, {}, accepted},
    {"PlainVersion1", [](MovieSpec& s) { s.tracks[0].edit = test::edit_list({{}}, 1); }, {}, {}, accepted},
    {"EmptyEdit", [](MovieSpec& s) { s.tracks[0].edit = test::edit_list({{1000, 0xFFFFFFFF, 0x10000}}); },
     {}, {}, trimmed},
    {"MediaTimeVersion1", [](MovieSpec& s) { s.tracks[0].edit = test::edit_list({{1000, 1024, 0x10000}}, 1); },
     {}, {}, trimmed},
    {"TwoEntries", [](MovieSpec& s) { s.tracks[0].edit = test::edit_list({{500, 0, 0x10000}, {500, 0, 0x10000}}); },
     {}, {}, trimmed},
    {"HalfSpeed", [](MovieSpec& s) { s.tracks[0].edit = test::edit_list({{1000, 0, 0x8000}}); }, {}, {},
     trimmed},
    {"CountWithoutEntries", [](MovieSpec& s) { s.tracks[0].edit = [] { test::EditSpec e = test::edit_list({}); e.entry_count = 1; return e; }(); },
     {}, {}, truncated},
    {"RateMissingVersion1",
     [](MovieSpec& s) { s.tracks[0].edit = test::edit_list({{}}, 1); },
     [](Movie& m) { payload(m, 0, "edts/elst").resize(24); }, {}, truncated},
    {"EdtsWithoutElst", plain_edit, [](Movie& m) { m.trak(0).at("edts").remove("elst"); }, {}, missing},
    {"TwoEdts", plain_edit, [](Movie& m) { m.trak(0).add(m.trak(0).at("edts")); }, {}, "Duplicate metadata atom"},
    {"ElstVersion2", plain_edit, [](Movie& m) { payload(m, 0, "edts/elst")[0] = 2; }, {},
     "Unsupported edit list version"},
    {"EmptyElst", plain_edit, [](Movie& m) { payload(m, 0, "edts/elst").clear(); }, {},
     "Unsupported edit list version"},
    {"TrimmedSoundIsFine",
     [](MovieSpec& s) {
         // Two entries, and a media time of 1024, each get the video refused in rows above; on a
         // sound track they pass, as the rule applies to the primary video.
         with_sound(s);
         s.tracks[1].edit = test::edit_list({{300, 1024, 0x10000}, {100, 0, 0x10000}});
     },
     {}, {}, accepted},
};
// The rows cover version 0 entries with 32-bit times and version 1 entries with 64-bit ones. A
// version 1 entry takes 8 + 8 + 4 = 20 bytes after the 8-byte start, so cutting elst to 24 bytes
// leaves out the rate.
INSTANTIATE_TEST_SUITE_P(EditList, ReadMovieTest, ::testing::ValuesIn(edit_cases), case_name);

// parse_track: headers, sample description, timing and data references.
const ReadCase track_cases[] = {
    {"TkhdVersion1", [](MovieSpec& s) { s.tracks[0].tkhd_version = 1; }, {}, {}, accepted},
    {"MdhdVersion1", [](MovieSpec& s) { s.tracks[0].mdhd_version = 1; }, {}, {}, accepted},
    {"EmptyTkhd", {}, [](Movie& m) { payload(m, 0, "tkhd").clear(); }, {}, "Empty tkhd"},
    {"TkhdVersion2", {}, [](Movie& m) { payload(m, 0, "tkhd")[0] = 2; }, {}, "Unsupported track header version"},
    {"TkhdVersion0Short", {}, [](Movie& m) { payload(m, 0, "tkhd").resize(15); }, {}, truncated},
    {"TkhdVersion1Short", [](MovieSpec& s) { s.tracks[0].tkhd_version = 1; },
     [](Movie& m) { payload(m, 0, "tkhd").resize(23); }, {}, truncated},
    {"NoTkhd", {}, [](Movie& m) { m.trak(0).remove("tkhd"); }, {}, missing},
    {"NoMdia", {}, [](Movie& m) { m.trak(0).remove("mdia"); }, {}, missing},
    {"NoHdlr", {}, [](Movie& m) { m.trak(0).at("mdia").remove("hdlr"); }, {}, missing},
    {"EmptyMdhd", {}, [](Movie& m) { payload(m, 0, "mdia/mdhd").clear(); }, {}, "Unsupported mdhd version"},
    {"MdhdVersion2", {}, [](Movie& m) { payload(m, 0, "mdia/mdhd")[0] = 2; }, {}, "Unsupported mdhd version"},
    {"MdhdVersion1Short", [](MovieSpec& s) { s.tracks[0].mdhd_version = 1; },
     [](Movie& m) { payload(m, 0, "mdia/mdhd").resize(31); }, {}, truncated},
    {"MdhdVersion0Short", {}, [](Movie& m) { payload(m, 0, "mdia/mdhd").resize(19); }, {}, truncated},
    {"MediaTimeScaleZero", {}, [](Movie& m) { put_u32(payload(m, 0, "mdia/mdhd"), 12, 0); }, {},
     "Invalid media time scale"},
    {"SoundTimeScaleZero", with_sound, [](Movie& m) { put_u32(payload(m, 1, "mdia/mdhd"), 12, 0); }, {},
     "Invalid media time scale"},
    {"StsdShort", {}, [](Movie& m) { auto& stsd = stbl(m).at("stsd"); stsd.children.clear(); stsd.payload.resize(7); },
     {}, truncated},
    {"StsdCountZero", {}, [](Movie& m) { put_u32(stbl(m).at("stsd").payload, 4, 0); }, {},
     "Multiple sample descriptions are not supported yet"},
    {"StsdCountTwo", {},
     [](Movie& m) {
         // Count and children agree on two here, so the refusal comes from the number itself. The
         // next two rows keep the count at 1 with two entries or none, and get the other message.
         auto& stsd = stbl(m).at("stsd");
         put_u32(stsd.payload, 4, 2);
         stsd.add(stsd.children.front());
     },
     {}, "Multiple sample descriptions are not supported yet"},
    {"StsdTwoEntriesCountOne", {}, [](Movie& m) { auto& stsd = stbl(m).at("stsd"); stsd.add(stsd.children.front()); },
     {}, "Invalid sample descriptions"},
    {"StsdNoEntryCountOne", {}, [](Movie& m) { stbl(m).at("stsd").children.clear(); }, {},
     "Invalid sample descriptions"},
    {"HdlrShort", {}, [](Movie& m) { payload(m, 0, "mdia/hdlr").resize(11); }, {}, truncated},
    {"VideoStsdOneByteShortForHeight", [](MovieSpec& s) { s.tracks[0].sample_entry_body.assign(27, 0); }, {}, {},
     truncated},
    {"SoundWithMinimalEntry",
     [](MovieSpec& s) {
         // The shortest body a sound entry may have: six reserved bytes, then the data reference
         // index as a big-endian 1. Video needs more, as its width and height are read too; there
         // 27 bytes are one too few.
         TrackSpec sound = test::sound_track();
         sound.sample_entry_body = {0, 0, 0, 0, 0, 0, 0, 1};
         s.tracks.push_back(sound);
     },
     {}, {}, accepted},
    {"DataReferenceIndexTwo", {}, [](Movie& m) { put_u16(stbl(m).at("stsd").children.front().payload, 6, 2); }, {},
     "Unsupported sample data reference"},
    {"StsdTooShortForDataReference",
     [](MovieSpec& s) {
         // One byte less cuts the two-byte data reference index in half.
         TrackSpec sound = test::sound_track();
         sound.sample_entry_body = {0, 0, 0, 0, 0, 0, 0};
         s.tracks.push_back(sound);
     },
     {}, {}, truncated},
    {"SttsShort", {}, [](Movie& m) { stbl(m).at("stts").payload.resize(7); }, {}, truncated},
    {"SttsNoEntries", {}, [](Movie& m) { stbl(m).at("stts").payload = be32({0, 0}); }, {},
     "Incomplete sample timing is not supported"},
    {"SttsLengthMismatch", {}, [](Movie& m) { stbl(m).at("stts").payload.push_back(0); }, {},
     "Invalid sample timing table"},
    {"SttsCountZero", {}, [](Movie& m) { put_u32(stbl(m).at("stts").payload, 8, 0); }, {}, "Invalid sample duration"},
    {"SttsDeltaZero", {}, [](Movie& m) { put_u32(stbl(m).at("stts").payload, 12, 0); }, {}, "Invalid sample duration"},
    // A last sample of duration 0 is legal outside video (ffmpeg's subtitles and hint tracks).
    {"SubtitleLastSampleDurationZero", [](MovieSpec& s) { s.tracks.push_back(test::subtitle_track()); }, {}, {},
     accepted},
    {"HintTrackDurationZero",
     [](MovieSpec& s) {
         // Starts from the subtitle track for its last sample of duration 0 and changes just the
         // types, so that the case shows the allowance is not tied to subtitles.
         TrackSpec hint = test::subtitle_track();
         hint.handler = "hint";
         hint.sample_entry = "rtp ";
         s.tracks.push_back(hint);
     },
     {}, {}, accepted},
    {"SoundAllDurationsZero",
     [](MovieSpec& s) {
         // 19,200 matches the number of samples the sound track has anyway, so the zero duration
         // is the one thing this row changes.
         with_sound(s);
         s.tracks[1].timing = {{19200, 0}};
     },
     {}, {}, accepted},
    {"SubtitleSampleCountZero",
     [](MovieSpec& s) {
         // The first entry already accounts for 2 * 200 = 400 units. The second covers no samples,
         // which is refused here just as it is for video, even though a duration of 0 alone would
         // pass.
         s.tracks.push_back(test::subtitle_track());
         s.tracks[1].timing = {{2, 200}, {0, 0}};
     },
     {}, {}, "Invalid sample duration"},
    {"SubtitleDurationsShortOfMediaDuration",
     [](MovieSpec& s) {
         // Zero durations are tolerated outside video, but the sum must still reach the duration
         // stated in the media header, here raised to 401.
         s.tracks.push_back(test::subtitle_track());
         s.tracks[1].media_duration = 401;
     },
     {}, {}, "Incomplete sample timing is not supported"},
    {"VideoLastSampleDurationZero", [](MovieSpec& s) { s.tracks[0].timing = {{9, 1001}, {1, 0}}; }, {}, {},
     "Invalid sample duration"},
    {"CoverArtDurationZero",
     [](MovieSpec& s) {
         // Cover art is skipped when the primary video is chosen, yet it stays a video track and
         // gets no leave for zero durations.
         s.tracks.push_back(test::cover_art_track());
         s.tracks[1].timing = {{1, 0}};
     },
     {}, {}, "Invalid sample duration"},
    {"DurationOverflow", {},
     [](Movie& m) { stbl(m).at("stts").payload = be32({0, 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}); }, {},
     "Duration overflow"},
    {"MediaDurationOneMore", [](MovieSpec& s) { s.tracks[0].media_duration = 10011; }, {}, {},
     "Incomplete sample timing is not supported"},
    {"NoDinf", {}, [](Movie& m) { m.trak(0).at("mdia/minf").remove("dinf"); }, {}, missing},
    {"DrefShort", {}, [](Movie& m) { auto& dref = m.trak(0).at("mdia/minf/dinf/dref"); dref.children.clear(); dref.payload.resize(7); },
     {}, "Truncated dref"},
    // A QuickTime `alis` self reference counts like a `url ` one, under the same rules.
    {"DrefSelfAliasVideo", [](MovieSpec& s) { s.tracks[0].data_reference = "alis"; }, {}, {}, accepted},
    {"DrefSelfAliasSound",
     [](MovieSpec& s) {
         // A self reference is marked by a flag bit in the entry; this row leaves it set, and the
         // two below clear it by writing a zero word.
         with_sound(s);
         s.tracks[1].data_reference = "alis";
     },
     {}, {}, accepted},
    {"DrefAliasToAnotherFile", [](MovieSpec& s) { s.tracks[0].data_reference = "alis"; },
     [](Movie& m) { m.trak(0).at("mdia/minf/dinf/dref/alis").payload = be32({0}); }, {}, external},
    {"DrefAliasSoundToAnotherFile",
     [](MovieSpec& s) {
         with_sound(s);
         s.tracks[1].data_reference = "alis";
     },
     [](Movie& m) { m.trak(1).at("mdia/minf/dinf/dref/alis").payload = be32({0}); }, {}, external},
    {"DrefTwoSelfAliases", [](MovieSpec& s) { s.tracks[0].data_reference = "alis"; },
     [](Movie& m) {
         // Count and children are raised together, so what is refused is a second reference, even
         // though both point at this file. DrefAliasCountTwo below raises the count alone.
         auto& dref = m.trak(0).at("mdia/minf/dinf/dref");
         put_u32(dref.payload, 4, 2);
         dref.add(dref.children.front());
     },
     {}, external},
    {"DrefAliasCountTwo", [](MovieSpec& s) { s.tracks[0].data_reference = "alis"; },
     [](Movie& m) { put_u32(m.trak(0).at("mdia/minf/dinf/dref").payload, 4, 2); }, {}, external},
    {"DrefAliasShort", [](MovieSpec& s) { s.tracks[0].data_reference = "alis"; },
     [](Movie& m) { m.trak(0).at("mdia/minf/dinf/dref/alis").payload = {0, 0, 1}; }, {}, truncated},
    {"DrefResourceType", [](MovieSpec& s) { s.tracks[0].data_reference = "rsrc"; }, {}, {}, external},
    {"DrefAliasUpperCase", [](MovieSpec& s) { s.tracks[0].data_reference = "ALIS"; }, {}, {}, external},
    // The self reference says nothing about where the chunks are; the sample-table check still does.
    {"DrefSelfAliasMediaInFree", [](MovieSpec& s) { s.tracks[0].data_reference = "alis"; },
     [](Movie& m) { m.mdat().type = "free"; }, {}, outside},
    {"DrefUrlUpperCase", {}, [](Movie& m) { m.trak(0).at("mdia/minf/dinf/dref").children.front().type = "URL "; }, {},
     external},
    {"DrefTwoUrls", {},
     [](Movie& m) {
         auto& dref = m.trak(0).at("mdia/minf/dinf/dref");
         put_u32(dref.payload, 4, 2);
         dref.add(dref.children.front());
     },
     {}, external},
    {"DrefCountTwoOneUrl", {}, [](Movie& m) { put_u32(m.trak(0).at("mdia/minf/dinf/dref").payload, 4, 2); }, {},
     external},
    {"DrefNoEntries", {}, [](Movie& m) { m.trak(0).at("mdia/minf/dinf/dref").children.clear(); }, {}, external},
    {"UrlInAnotherFile", {}, [](Movie& m) { m.trak(0).at("mdia/minf/dinf/dref/url ").payload = be32({0}); }, {},
     external},
    {"UrlShort", {}, [](Movie& m) { m.trak(0).at("mdia/minf/dinf/dref/url ").payload = {0, 0, 1}; }, {}, truncated},
};
INSTANTIATE_TEST_SUITE_P(Track, ReadMovieTest, ::testing::ValuesIn(track_cases), case_name);

// validate_sample_tables: sizes, chunk mapping, chunk offsets and media ranges.
const ReadCase sample_table_cases[] = {
    {"Co64", [](MovieSpec& s) { s.tracks[0].co64 = true; }, {}, {}, accepted},
    {"ConstantSizes", [](MovieSpec& s) { s.tracks[0].sample_sizes.assign(10, 20); s.tracks[0].constant_size = true; },
     {}, {}, accepted},
    {"NoStsz", {}, [](Movie& m) { stbl(m).remove("stsz"); }, {}, missing},
    {"StszShort", {}, [](Movie& m) { stbl(m).at("stsz").payload.resize(11); }, {}, truncated},
    {"StszConstantWithTrailingBytes",
     [](MovieSpec& s) { s.tracks[0].sample_sizes.assign(10, 20); s.tracks[0].constant_size = true; },
     [](Movie& m) { stbl(m).at("stsz").payload.push_back(0); }, {}, "Invalid sample size table"},
    {"StszCountOneBelow", {},
     [](Movie& m) {
         // The table stays consistent in itself, with a count of 9 and nine sizes. It is refused
         // because stts gives 10 samples; without the shorter payload the length check could fire
         // instead.
         auto& stsz = stbl(m).at("stsz").payload;
         put_u32(stsz, 8, 9);
         stsz.resize(stsz.size() - 4);
     },
     {}, "Invalid sample size table"},
    {"StszMissingSize", {}, [](Movie& m) { stbl(m).at("stsz").payload.resize(12 + 4 * 9); }, {},
     "Invalid sample size table"},
    {"NoStsc", {}, [](Movie& m) { stbl(m).remove("stsc"); }, {}, missing},
    {"StscShort", {}, [](Movie& m) { stbl(m).at("stsc").payload.resize(7); }, {}, truncated},
    {"StscNoEntries", {}, [](Movie& m) { stbl(m).at("stsc").payload = be32({0, 0}); }, {},
     "Invalid sample-to-chunk table"},
    {"StscLengthMismatch", {}, [](Movie& m) { stbl(m).at("stsc").payload.push_back(0); }, {},
     "Invalid sample-to-chunk table"},
    {"StscRepeatedFirstChunk", {}, [](Movie& m) { stbl(m).at("stsc").payload = be32({0, 2, 1, 4, 1, 1, 2, 1}); }, {},
     bad_mapping},
    {"StscStartsAtChunkTwo", {}, [](Movie& m) { stbl(m).at("stsc").payload = be32({0, 1, 2, 4, 1}); }, {},
     bad_mapping},
    {"StscDescriptionTwo", {}, [](Movie& m) { stbl(m).at("stsc").payload = be32({0, 2, 1, 4, 2, 3, 2, 1}); }, {},
     bad_mapping},
    {"StscZeroSamples", {}, [](Movie& m) { stbl(m).at("stsc").payload = be32({0, 2, 1, 0, 1, 3, 2, 1}); }, {},
     bad_mapping},
    {"StscPastLastChunk", {}, [](Movie& m) { stbl(m).at("stsc").payload = be32({0, 2, 1, 4, 1, 4, 2, 1}); }, {},
     bad_mapping},
    {"StscDecreasing", {}, [](Movie& m) { stbl(m).at("stsc").payload = be32({0, 3, 1, 4, 1, 3, 2, 1, 2, 2, 1}); }, {},
     bad_mapping},
    {"NoChunkOffsets", {}, [](Movie& m) { stbl(m).remove("stco"); }, {}, missing},
    {"TwoStco", {}, [](Movie& m) { stbl(m).add(stbl(m).at("stco")); }, {}, "Duplicate metadata atom"},
    {"TwoCo64", [](MovieSpec& s) { s.tracks[0].co64 = true; }, [](Movie& m) { stbl(m).add(stbl(m).at("co64")); }, {},
     missing},
    {"StcoWinsOverBrokenCo64", {}, [](Movie& m) { stbl(m).add(Atom("co64", be32({0, 5}))); }, {}, accepted},
    {"StcoShort", {}, [](Movie& m) { stbl(m).at("stco").payload.resize(7); }, {}, truncated},
    {"StcoLengthMismatch", {}, [](Movie& m) { stbl(m).at("stco").payload.push_back(0); }, {},
     "Invalid chunk offset table"},
    {"Co64LengthMismatch", [](MovieSpec& s) { s.tracks[0].co64 = true; },
     [](Movie& m) { stbl(m).at("co64").payload.resize(8 + 8 * 3 - 4); }, {}, "Invalid chunk offset table"},
    {"ChunksFourAndFourOfTen", {}, [](Movie& m) { stbl(m).at("stsc").payload = be32({0, 1, 1, 4, 1}); put_u32(stbl(m).at("stco").payload, 4, 2); stbl(m).at("stco").payload.resize(16); }, {},
     "Missing chunk samples"},
    {"ChunksFourFourFourOfTen", {}, [](Movie& m) { stbl(m).at("stsc").payload = be32({0, 1, 1, 4, 1}); }, {},
     "Too many chunk samples"},
    {"LastChunkEndsAtMdatEnd", {}, {}, {}, accepted},
    {"ManyEmptyMdatsBeforeTheMedia", many_empty_mdats_first, {}, {}, accepted},
    {"ChunkInAnEmptyMdat", many_empty_mdats_first,
     [](Movie& m) { put_u32(stbl(m).at("stco").payload, 8 + 4 * 1500, empty_mdat_payload(12'345)); }, {}, outside},
    {"ChunkInTheLastEmptyMdat", many_empty_mdats_first,
     [](Movie& m) { put_u32(stbl(m).at("stco").payload, 8, empty_mdat_payload(empty_mdat_count - 1)); }, {}, outside},
    {"EmptyChunkInAnEmptyMdat",
     [](MovieSpec& s) {
         // Sample 2999 is the last and fills its chunk alone, so a size of 0 makes an empty chunk.
         // The tree edit then points it at 20 + 8 * 7 + 8 = 84, where the payload of an empty mdat
         // both starts and ends; a chunk without bytes is accepted there.
         many_empty_mdats_first(s);
         s.tracks[0].sample_sizes[2999] = 0;
     },
     [](Movie& m) { put_u32(stbl(m).at("stco").payload, 8 + 4 * 2999, empty_mdat_payload(7)); }, {}, accepted},
    {"LastChunkOneBytePastMdat", {},
     [](Movie& m) {
         // Ten samples at four per chunk give chunks of 4, 4 and 2, so the third offset is at 8 +
         // 2 * 4 = 16. The last chunk ends exactly where mdat does, and moving it by one byte is
         // enough to leave the range.
         auto& stco = stbl(m).at("stco").payload;
         put_u32(stco, 16, read_be_u32(stco, 16) + 1);
     },
     {}, outside},
    {"ChunkStartsInMdatHeader", {},
     [](Movie& m) { put_u32(stbl(m).at("stco").payload, 8, static_cast<std::uint32_t>(m.mdat_payload_offset() - 1)); },
     {}, outside},
    {"ChunkOffsetOverflow", [](MovieSpec& s) { s.tracks[0].co64 = true; },
     [](Movie& m) { put_u64(stbl(m).at("co64").payload, 8, std::numeric_limits<std::uint64_t>::max() - 10); }, {},
     "Chunk offset overflow"},
    {"ZeroSizeSamplesAtMdatEnd",
     [](MovieSpec& s) {
         // Chunks hold samples 0 to 3, 4 to 7 and 8 to 9. The first two use up all 40 bytes, so
         // the third starts right at the end of mdat with no bytes of its own; a start equal to
         // the range end must pass when the chunk is empty.
         s.tracks[0].sample_sizes = {5, 5, 5, 5, 5, 5, 5, 5, 0, 0};
     },
     {}, {}, accepted},
    {"NoMdat", {}, [](Movie& m) { std::erase_if(m.top, [](const Atom& a) { return a.type == FourCC("mdat"); }); }, {},
     outside},
    {"ChunkSpansTwoMdats", [](MovieSpec& s) { s.tracks[0].samples_per_chunk = 10; },
     [](Movie& m) {
         // Split the one mdat in two after 20 bytes: the chunk now crosses the second header.
         Atom& mdat = m.mdat();
         // The tail is copied out before the first atom is cut to 20 bytes, or it would be lost.
         // Inserting into m.top can invalidate `mdat`, so it comes last; position 2 is directly
         // behind ftyp and mdat.
         Atom second("mdat", Bytes(mdat.payload.begin() + 20, mdat.payload.end()));
         mdat.payload.resize(20);
         m.top.insert(m.top.begin() + 2, second);
     },
     {}, outside},
    {"SoundChunkOutsideMdat", with_sound, [](Movie& m) { put_u32(payload(m, 1, "mdia/minf/stbl/stco"), 8, 3); }, {},
     outside},
};
// The stsc rows write the table as version, entry count, then triples of first chunk, samples per
// chunk and description. So {0, 1, 1, 4, 1} means four samples in each chunk from the first on,
// which gives 8 of the 10 samples with two chunks and 12 with three.
INSTANTIATE_TEST_SUITE_P(SampleTable, ReadMovieTest, ::testing::ValuesIn(sample_table_cases), case_name);

TEST(ReadMovie, DescribesTheMovie) {
    MovieSpec spec;
    // This value is above 2147483647, the largest signed 32-bit number, so a signed read anywhere
    // on the way would show.
    spec.creation_time = 3786844800;
    spec.mvhd_version = 1;
    // Putting cover art first moves the video to index 1 and gives it track id 2, so a reader that
    // just took the first video track would be caught.
    spec.tracks.insert(spec.tracks.begin(), test::cover_art_track());
    spec.tracks.push_back(test::sound_track());
    // A drop-frame count: at 30 numbers a second an hour has 108000, and two are skipped in 54 of
    // its 60 minutes, which leaves 108000 - 108 = 107892. That frame therefore reads 01:00:00;00.
    spec.tracks.push_back(test::timecode_track(107892, 30000, 1001, 30, 1));
    TempDir dir;
    Movie built = build_movie(spec);
    built.write(dir / "movie.mov");

    const MovieInfo movie = read_movie(dir / "movie.mov");
    EXPECT_EQ(movie.file_size, built.bytes().size());
    ASSERT_EQ(movie.top_level_atoms.size(), 3u);
    EXPECT_EQ(movie.top_level_atoms[2].type, FourCC("moov"));
    EXPECT_EQ(movie.movie_metadata.size(), movie.top_level_atoms[2].payload_size());
    EXPECT_EQ(movie.creation_time, 3786844800u);
    EXPECT_EQ(movie.video_index, 1u);
    EXPECT_EQ(movie.start_timecode, "01:00:00;00");
    EXPECT_TRUE(movie.source.is_open());
    ASSERT_EQ(movie.tracks.size(), 4u);
    const TrackInfo& video = movie.tracks[1];
    EXPECT_EQ(video.track_id, 2u);
    EXPECT_EQ(video.handler_type, FourCC("vide"));
    EXPECT_EQ(video.sample_entry_type, FourCC("avc1"));
    EXPECT_EQ(video.media_time_scale, 30000u);
    EXPECT_EQ(video.constant_sample_duration, 1001u);
    EXPECT_EQ(video.media_duration, 10010u);
    EXPECT_EQ(video.sample_count, 10u);
    EXPECT_EQ(video.width, 1920);
    EXPECT_EQ(video.height, 1080);
    // Child 0 of moov is mvhd, so the tracks start at child 1 and the video is child 2. The view
    // covers the whole trak, header included.
    EXPECT_EQ(Bytes(video.atom.begin(), video.atom.end()), built.moov().children[2].bytes());
    EXPECT_EQ(movie.tracks[2].width, 0);
    EXPECT_EQ(movie.tracks[2].sample_count, 19200u);
}

// The tracks view the movie's own copy of its metadata, which a move of the movie carries along.
TEST(ReadMovie, TrackViewsSurviveAMoveOfTheMovie) {
    TempDir dir;
    Movie built = build_movie();
    built.write(dir / "movie.mov");
    MovieInfo first = read_movie(dir / "movie.mov");
    // The move must hand over the buffer that the views point into; refilling `first` afterwards
    // would expose tracks that still looked at the old object.
    const MovieInfo moved = std::move(first);
    first = read_movie(dir / "movie.mov");  // the moved-from movie gets metadata of its own again
    ASSERT_EQ(moved.tracks.size(), 1u);
    EXPECT_EQ(Bytes(moved.tracks[0].atom.begin(), moved.tracks[0].atom.end()), built.trak(0).bytes());
    EXPECT_EQ(moved.tracks[0].tables.sizes.count, moved.tracks[0].sample_count);
    EXPECT_EQ(moved.tracks[0].tables.chunk_offsets.at(0), first.tracks[0].tables.chunk_offsets.at(0));
}

TEST(ReadMovie, NoTimecodeTrackReadsWithoutTimecode) {
    TempDir dir;
    build_movie().write(dir / "movie.mov");
    EXPECT_FALSE(read_movie(dir / "movie.mov").start_timecode.has_value());
}

// The reader passes on the operating system's message with its error number: 2 for a missing path,
// 21 for a directory.
TEST(ReadMovie, MissingFileGivesTheSystemText) {
    TempDir dir;
    EXPECT_EQ(read_outcome(dir / "absent.mov"), "No such file or directory (os error 2)");
    EXPECT_EQ(read_outcome(dir.path()), "Is a directory (os error 21)");
}

// A moov padded to an exact size with a free child whose bytes are a hole in a sparse file.
std::string read_with_moov_size(std::uint64_t moov_size) {
    Movie movie = build_movie();
    Atom& moov = movie.moov();
    // Taken before the pad is added. The pad's size covers its own 8-byte header, so it is exactly
    // what is missing to reach moov_size, and it must be at least 8.
    const std::uint64_t without_pad = moov.size();
    Atom& pad = moov.add(Atom("free"));
    // Both sizes are set by hand because the tree holds no payload for the pad; the written bytes
    // end after its header.
    pad.size_field = static_cast<std::uint32_t>(moov_size - without_pad);
    moov.size_field = static_cast<std::uint32_t>(moov_size);
    const Bytes head = movie.bytes();
    TempDir dir;
    test::write_file(dir / "movie.mov", head);
    // Subtracting the old moov and the pad header from the length of `head` leaves the offset
    // where moov starts; adding moov_size gives the file end. With moov at 1,000, without_pad 600
    // and a target of 5,000, head is 1,608 bytes and the file grows to 6,000. This relies on moov
    // being the last atom.
    std::filesystem::resize_file(dir / "movie.mov", head.size() - (without_pad + 8) + moov_size);
    return read_outcome(dir / "movie.mov");
}

TEST(ReadMovie, MetadataLimitIsInclusive) {
    EXPECT_EQ(read_with_moov_size(max_movie_metadata_size), "accepted");
    EXPECT_EQ(read_with_moov_size(max_movie_metadata_size + 1), "Movie metadata exceeds the 128 MB safety limit");
}

// Raw top-level atoms: a header (with a 64-bit length when `extended`) and zero bytes.
struct RawAtom {
    FourCC type;
    // Counts the header too, so it must be at least 8, or 16 when extended; raw_atoms would cut
    // the header off otherwise.
    std::uint64_t size;
    bool extended;
};

Bytes raw_atoms(const std::vector<RawAtom>& atoms) {
    Bytes out;
    for (const RawAtom& atom : atoms) {
        const std::size_t start = out.size();
        // In an extended atom the 32-bit field holds 1 and the true size follows the type as two
        // big-endian halves, high half first.
        append_bytes(out, be32({atom.extended ? 1u : static_cast<std::uint32_t>(atom.size)}));
        out.insert(out.end(), atom.type.bytes.begin(), atom.type.bytes.end());
        if (atom.extended) {
            const Bytes length = be32({static_cast<std::uint32_t>(atom.size >> 32), static_cast<std::uint32_t>(atom.size)});
            out.insert(out.end(), length.begin(), length.end());
        }
        out.resize(start + atom.size, 0);
    }
    return out;
}

std::vector<AtomEntry> scan_bytes(const Bytes& bytes) {
    TempDir dir;
    test::write_file(dir / "atoms.mov", bytes);
    const File file = File::open_read(dir / "atoms.mov");
    return scan_top_level_atoms(file, bytes.size());
}

// The scan reads headers through a buffer: a header cut by the buffer's end, plain or with a
// 64-bit length, at every split, is read whole, and so is one after a skip past the buffer.
TEST(ScanTopLevelAtoms, ReadsHeadersAcrossTheBufferEndWhole) {
    constexpr std::uint64_t buffer = top_level_header_buffer_size;
    // The first atom ends `split` bytes before the buffer does, so that many bytes of the next
    // header fit. At split 4 the size is in and the type is not; from 8 on a plain header fits,
    // while an extended one is cut inside its length up to 15.
    for (std::uint64_t split = 1; split < 16; ++split) {
        for (const bool extended : {false, true}) {
            // mdat is longer than three buffers, so its end lies well beyond what is held in
            // memory, and moov is a bare 16-byte extended header at the very end of the file.
            const std::vector<RawAtom> atoms = {
                {"free", buffer - split, false}, {"skip", 24, extended}, {"mdat", 3 * buffer + 5, false}, {"moov", 16, true}};
            const std::vector<AtomEntry> scanned = scan_bytes(raw_atoms(atoms));
            ASSERT_EQ(scanned.size(), atoms.size()) << "split " << split;
            std::uint64_t offset = 0;
            for (std::size_t k = 0; k < atoms.size(); ++k) {
                EXPECT_EQ(scanned[k].offset, offset) << "split " << split << ", atom " << k;
                EXPECT_EQ(scanned[k].size, atoms[k].size) << "split " << split << ", atom " << k;
                EXPECT_EQ(scanned[k].header_length, atoms[k].extended ? 16u : 8u) << "split " << split << ", atom " << k;
                EXPECT_EQ(scanned[k].type, atoms[k].type) << "split " << split << ", atom " << k;
                offset += atoms[k].size;
            }
        }
    }
}

// A file that ends inside a 64-bit length which the buffer would have held had the file gone on.
TEST(ScanTopLevelAtoms, LengthCutByTheFileEndAfterARefillFails) {
    // The free atom ends four bytes before the buffer does and eleven bytes follow, so the header
    // needs a refill. The file holds just three of the eight length bytes, and the scan must
    // notice that instead of using what the buffer held before.
    Bytes bytes = raw_atoms({{"free", top_level_header_buffer_size - 4, false}});
    const Bytes cut = {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0};
    bytes.insert(bytes.end(), cut.begin(), cut.end());
    try {
        scan_bytes(bytes);
        // The check sits in the catch block, so a scan that returned normally would pass unnoticed
        // without this line.
        ADD_FAILURE() << "scan accepted a cut length";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "failed to fill whole buffer");
    }
}

// The last two arguments of track_info are the track id and the sample count. Ids must be non-zero
// and distinct but may leave gaps, as 1 and 7 show; an empty list is fine.
TEST(ReadMovieHelpers, CheckTrackIds) {
    EXPECT_FALSE(has_bad_track_ids({}));
    EXPECT_FALSE(has_bad_track_ids({test::track_info("vide", "avc1", 1, 1), test::track_info("soun", "sowt", 7, 1)}));
    EXPECT_TRUE(has_bad_track_ids({test::track_info("vide", "avc1", 1, 1), test::track_info("soun", "sowt", 1, 1)}));
    EXPECT_TRUE(has_bad_track_ids({test::track_info("vide", "avc1", 0, 1)}));
}

// The ids are all 1 because the search ignores them. Index 0 is skipped as a one-sample jpeg and
// index 1 as sound, while the two-sample jpeg at index 3 counts as video.
TEST(ReadMovieHelpers, PrimaryVideoCandidatesSkipCoverArt) {
    const std::vector<TrackInfo> tracks = {
        test::track_info("vide", "jpeg", 1, 1), test::track_info("soun", "sowt", 1, 9), test::track_info("vide", "avc1", 1, 9),
        test::track_info("vide", "jpeg", 1, 2), test::track_info("text", "jpeg", 1, 1)};
    EXPECT_EQ(find_primary_video_tracks(tracks), (std::vector<std::size_t>{2, 3}));
    // The picture test looks at the sample entry and the sample count and not at the handler, so
    // the text track passes it.
    EXPECT_TRUE(is_attached_picture(tracks[4]));
    EXPECT_FALSE(is_attached_picture(tracks[3]));
}

// A range starts after the atom's own header and ends just past its last byte: 20 + 8 = 28 to 20 +
// 100 = 120, and with a 16-byte header 170 + 16 = 186 to 1170.
TEST(ReadMovieHelpers, LocalMediaRangesKeepOnlyMdat) {
    const std::vector<AtomEntry> atoms = {
        {0, 20, 8, "ftyp"}, {20, 100, 8, "mdat"}, {120, 50, 8, "free"}, {170, 1000, 16, "mdat"}, {1170, 30, 8, "moov"}};
    const std::vector<MediaRange> ranges = local_media_ranges(atoms);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].start, 28u);
    EXPECT_EQ(ranges[0].end, 120u);
    EXPECT_EQ(ranges[1].start, 186u);
    EXPECT_EQ(ranges[1].end, 1170u);
    EXPECT_TRUE(local_media_ranges({}).empty());
}

}  // namespace
}  // namespace tavrel::engine
