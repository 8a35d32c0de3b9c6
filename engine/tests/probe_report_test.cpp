// The probe report: its exact text, the JSON string quoting, the codec table and the
// duration's number form.
#include "probe_report.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "movie_builder.hpp"
#include "test_files.hpp"

namespace tavrel::engine {
namespace {

using test::build_movie;
using test::MovieSpec;
using test::TempDir;

// The full expected report, shared by the first two tests, so building it from a struct and
// probing a real file must give the same bytes. Adjacent raw literals are joined by the compiler,
// so the text holds no line breaks.
const std::string worked_example =
    R"({"engine":"tavrel-native","rate":"30000/1001","duration":10.01,"timecode":"01:00:00;00",)"
    R"("createdUnix":1704000000,"width":1920,"height":1080,"codec":"h264","videoIndex":0,"streams":[)"
    R"({"index":0,"trackId":1,"type":"video","codec":"h264","tag":"avc1","attachedPicture":false},)"
    R"({"index":1,"trackId":2,"type":"data","codec":"timecode","tag":"tmcd","attachedPicture":false}]})";

// The other tests change single fields of this movie. The rate comes from the time scale over the
// constant sample duration, 30000/1001, and the duration from media duration over time scale:
// 300300 / 30000 = 10.01.
MovieInfo worked_example_movie() {
    MovieInfo movie;
    TrackInfo video = test::track_info("vide", "avc1", 1);
    video.media_time_scale = 30000;
    video.constant_sample_duration = 1001;
    video.media_duration = 300300;
    video.width = 1920;
    video.height = 1080;
    movie.tracks = {video, test::track_info("tmcd", "tmcd", 2, 1)};
    movie.start_timecode = "01:00:00;00";
    // Seconds counted from 1904, as QuickTime does; 3786844800 - 2082844800 = 1704000000 in Unix
    // time.
    movie.creation_time = 3786844800;
    return movie;
}

TEST(BuildProbeJson, WorkedExample) { EXPECT_EQ(build_probe_json(worked_example_movie()), worked_example); }

// Reaches the same report from a written movie file, so parsing and command output are covered as
// well as formatting. The spec has to describe the same movie as the struct: 300 samples of 1001
// units make the media duration of 300300.
TEST(BuildProbeJson, WorkedExampleThroughTheEngine) {
    MovieSpec spec;
    spec.creation_time = 3786844800;
    spec.tracks[0].timing = {{300, 1001}};
    spec.tracks[0].sample_sizes.assign(300, 1);
    spec.tracks[0].samples_per_chunk = 100;
    // 107892 is the frame number of 01:00:00;00 in drop-frame counting: 30 * 3600 = 108000 frames,
    // less 2 for each of the 54 minutes not divisible by ten.
    spec.tracks.push_back(test::timecode_track(107892, 30000, 1001, 30, 1, 300300));
    TempDir dir;
    build_movie(spec).write(dir / "example.mov");
    const test::ProcessResult result = test::run_engine({"probe", (dir / "example.mov").string()});
    EXPECT_EQ(result.exit_code, 0);
    // The command ends the report with a newline that build_probe_json itself does not add.
    EXPECT_EQ(result.out, worked_example + "\n");
    EXPECT_EQ(result.err, "");
}

TEST(BuildProbeJson, NoTimecodeNoCreationTime) {
    MovieInfo movie = worked_example_movie();
    movie.start_timecode.reset();
    movie.creation_time = 0;
    const std::string line = build_probe_json(movie);
    // Both keys stay in the report with null values; a creation time of 0 means unset, not the
    // year 1904.
    EXPECT_NE(line.find(R"("timecode":null,"createdUnix":null,)"), std::string::npos) << line;
}

TEST(BuildProbeJson, CreatedUnix) {
    // The result may be negative, as 1 - 2082844800 shows, and for the largest input it exceeds
    // the signed 64-bit range. A single signed or unsigned 64-bit subtraction printed directly
    // cannot serve both ends.
    const std::pair<std::uint64_t, std::string> cases[] = {
        {2082844800, "0"},
        {1, "-2082844799"},
        {3786844800, "1704000000"},
        {18446744073709551615ull, "18446744071626706815"},
    };
    for (const auto& [creation, text] : cases) {
        MovieInfo movie = worked_example_movie();
        movie.creation_time = creation;
        EXPECT_NE(build_probe_json(movie).find("\"createdUnix\":" + text + ","), std::string::npos) << creation;
    }
}

TEST(BuildProbeJson, RateIsReducedByTheGreatestCommonDivisor) {
    // For 90000 and 3003 the divisor is 3, giving 30000/1001. A denominator of 1 is still written,
    // and equal 32-bit maxima reduce to 1/1.
    const std::tuple<std::uint32_t, std::uint32_t, std::string> cases[] = {
        {30000, 1001, "30000/1001"}, {90000, 3003, "30000/1001"}, {2400, 100, "24/1"},
        {25, 1, "25/1"},             {4294967295u, 4294967295u, "1/1"}, {600, 25, "24/1"},
    };
    for (const auto& [scale, duration, text] : cases) {
        MovieInfo movie = worked_example_movie();
        movie.tracks[0].media_time_scale = scale;
        movie.tracks[0].constant_sample_duration = duration;
        EXPECT_NE(build_probe_json(movie).find("\"rate\":\"" + text + "\","), std::string::npos) << text;
    }
}

TEST(BuildProbeJson, StreamsOfEveryKind) {
    MovieInfo movie = worked_example_movie();
    const std::uint8_t ff_type[4] = {0xFF, 'a', 'b', 'c'};
    const std::uint8_t zero_type[4] = {'a', 0, 'b', 'c'};
    // The h264 track is copied into the initializer list before the assignment replaces the
    // vector. It lands in third place, so video_index has to become 2.
    movie.tracks = {test::track_info("vide", "jpeg", 7, 1), test::track_info("soun", "sowt", 3), movie.tracks[0],
                    test::track_info("soun", "ac-3", 9), test::track_info("text", FourCC::from(ff_type), 10),
                    test::track_info("meta", FourCC::from(zero_type), 11)};
    movie.video_index = 2;
    const std::string line = build_probe_json(movie);
    EXPECT_NE(line.find(R"("videoIndex":2,"streams":[)"
                        R"({"index":0,"trackId":7,"type":"video","codec":"mjpeg","tag":"jpeg","attachedPicture":true},)"
                        R"({"index":1,"trackId":3,"type":"audio","codec":"pcm_s16le","tag":"sowt","attachedPicture":false},)"
                        R"({"index":2,"trackId":1,"type":"video","codec":"h264","tag":"avc1","attachedPicture":false},)"
                        R"({"index":3,"trackId":9,"type":"audio","codec":"opaque","tag":"ac-3","attachedPicture":false},)"
                        "{\"index\":4,\"trackId\":10,\"type\":\"data\",\"codec\":\"opaque\",\"tag\":\"\xEF\xBF\xBD"
                        "abc\",\"attachedPicture\":false},"
                        R"({"index":5,"trackId":11,"type":"data","codec":"opaque","tag":"a\u0000bc","attachedPicture":false}]})"),
              std::string::npos)
        << line;
    EXPECT_TRUE(nlohmann::json::accept(line));
}

TEST(ShortestDecimal, PlainPositionalShortestForm) {
    // Expected texts are the fewest digits that read back as the same double, without an exponent
    // even for 2.5e-10. The last input is not representable as a double and rounds up to 2^64,
    // hence the final 6.
    const std::pair<double, std::string> cases[] = {
        {3003.0 / 30000.0, "0.1001"},
        {90000.0 / 90000.0, "1"},
        {5.0 / 2.0, "2.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {120.0, "120"},
        {1.0 / 4000000000.0, "0.00000000025"},
        {300300.0 / 30000.0, "10.01"},
        {0.0, "0"},
        {18446744073709551615.0, "18446744073709551616"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(shortest_decimal(value), text);
}

TEST(JsonQuote, EscapesExactlyTheControlCharactersQuoteAndBackslash) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {std::string("\t\"\\\x01", 4), R"("\t\"\\\u0001")"},
        {"\n\r", R"("\n\r")"},
        {"\b\f\x1f", R"("\u0008\u000c\u001f")"},
        {std::string(1, '\0'), R"("\u0000")"},
        {"\x7f/\xC3\xA9\xF0\x9F\x8E\xAC", "\"\x7f/\xC3\xA9\xF0\x9F\x8E\xAC\""},
        {"01:00:00;00", R"("01:00:00;00")"},
    };
    for (const auto& [text, quoted] : cases) {
        EXPECT_EQ(json_quote(text), quoted);
        // Parsing the expected text back proves that the table itself holds valid JSON for the
        // same string.
        EXPECT_EQ(nlohmann::json::parse(quoted).get<std::string>(), text);
    }
}

TEST(CodecName, Table) {
    // Matching is exact and case-sensitive: AVC1 and the unlisted avc2 both give opaque, as does a
    // default FourCC.
    const std::pair<FourCC, std::string_view> cases[] = {
        {"avc1", "h264"},   {"avc3", "h264"},     {"hev1", "hevc"},      {"hvc1", "hevc"},     {"ap4h", "prores"},
        {"ap4x", "prores"}, {"apch", "prores"},   {"apcn", "prores"},    {"apco", "prores"},   {"apcs", "prores"},
        {"mp4v", "mpeg4"},  {"mp4a", "aac"},      {"sowt", "pcm_s16le"}, {"twos", "pcm_s16be"}, {"tmcd", "timecode"},
        {"jpeg", "mjpeg"},  {"AVC1", "opaque"},   {"avc2", "opaque"},    {"ac-3", "opaque"},   {FourCC(), "opaque"},
    };
    for (const auto& [type, name] : cases) EXPECT_EQ(codec_name(type), name) << type.text();
}

TEST(LossyUtf8, EachMaximalInvalidPartBecomesOneReplacement) {
    const std::string fffd = "\xEF\xBF\xBD";
    // A valid prefix cut short counts as one part, so F0 9F 8E before 'a' gives one replacement. A
    // byte that cannot follow its lead starts a new part: ED allows only 80 to 9F next, so ED A0
    // 80 gives three, and E0 needs at least A0, so E0 80 gives two.
    const std::pair<Bytes, std::string> cases[] = {
        {{'a', 'v', 'c', '1'}, "avc1"},
        {{0xFF, 'a', 'b', 'c'}, fffd + "abc"},
        {{0xC3, 0xA9, 'a', 'b'}, "\xC3\xA9" "ab"},
        {{0xE2, 0x82, 'a', 'b'}, fffd + "ab"},        // truncated three-byte sequence: one replacement
        {{0xF0, 0x9F, 0x8E, 0xAC}, "\xF0\x9F\x8E\xAC"},
        {{0xF0, 0x9F, 0x8E, 'a'}, fffd + "a"},
        {{0x80, 0x80, 'a', 'b'}, fffd + fffd + "ab"},  // lone continuation bytes: one each
        {{0xC0, 0xAF, 'a', 'b'}, fffd + fffd + "ab"},  // overlong lead is invalid by itself
        {{0xED, 0xA0, 0x80, 'a'}, fffd + fffd + fffd + "a"},  // surrogate
        {{0xE0, 0x80, 'a', 'b'}, fffd + fffd + "ab"},
        {{'a', 'b', 'c', 0xE2}, "abc" + fffd},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(lossy_utf8(bytes), text);
}

}  // namespace
}  // namespace tavrel::engine
