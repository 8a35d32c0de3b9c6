// The engine's written movies as independent readers see them: ffprobe and MediaInfo
// must read the requested start timecode, ffmpeg must decode the copy cleanly, and the
// video and audio packets must be those of the source.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace tavrel::test {
namespace {

struct OracleCase {
    const char* name;
    const char* file;  // its extension picks the container
    std::vector<std::string> ffmpeg_args;  // inputs and options between the lavfi sources and the file
    const char* request;
    friend void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<std::string> video(const char* rate) {
    return {"-f", "lavfi", "-i", std::string("testsrc2=s=64x36:r=") + rate + ":d=0.4"};
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

const std::vector<std::string> sine = {"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=0.4"};
const std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
const std::vector<std::string> pcm = {"-c:a", "pcm_s16le", "-ac", "1"};
const std::vector<std::string> aac = {"-c:a", "aac"};

const std::vector<OracleCase>& cases() {
    static const std::vector<OracleCase> table = {
        {"mov_25_pcm_no_timecode", "a.mov", join({video("25"), sine, x264, pcm}), "10:00:00:00"},
        {"mov_29_97_aac_drop_timecode", "b.mov",
         join({video("30000/1001"), sine, x264, aac, {"-timecode", "00:10:00;00"}}), "01:00:00;00"},
        {"mp4_23_976_aac_timecode", "c.mp4",
         join({video("24000/1001"), sine, x264, aac, {"-timecode", "01:00:00:00", "-f", "mp4"}}), "23:59:59:23"},
        {"m4v_50_aac_timecode", "d.m4v",
         join({video("50"), sine, x264, aac, {"-timecode", "00:00:00:00", "-f", "mp4", "-brand", "M4V "}}),
         "00:00:10:49"},
        {"m4v_59_94_aac_no_timecode", "e.m4v", join({video("60000/1001"), sine, x264, aac}), "12:34:56;58"},
        {"mov_59_94_pcm_drop_timecode", "f.mov",
         join({video("60000/1001"), sine, x264, pcm, {"-timecode", "00:00:00;00"}}), "23:59:59;59"},
        {"mp4_25_video_only", "g.mp4", join({video("25"), x264}), "00:00:00:00"},
    };
    return table;
}

class WrittenMovieOracleTest : public ::testing::TestWithParam<OracleCase> {
protected:
    // The fixtures are made once per suite: ffmpeg's output is deterministic.
    static void SetUpTestSuite() {
        fixtures_ = std::make_unique<TempDir>();
        for (const OracleCase& c : cases()) {
            std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-v", "error"};
            argv.insert(argv.end(), c.ffmpeg_args.begin(), c.ffmpeg_args.end());
            argv.push_back((fixtures_->path() / c.file).string());
            const ProcessResult made = run_process(argv);
            ASSERT_EQ(made.exit_code, 0) << made.err;
        }
    }
    static void TearDownTestSuite() { fixtures_.reset(); }

    static std::unique_ptr<TempDir> fixtures_;
};

std::unique_ptr<TempDir> WrittenMovieOracleTest::fixtures_;

std::string packets_of(const std::filesystem::path& file) {
    const ProcessResult result = run_process(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:v", "-map", "0:a?", "-c", "copy", "-f",
         "framemd5", "-"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
}

TEST_P(WrittenMovieOracleTest, IndependentReadersSeeRequestedTimecodeAndSameMedia) {
    const OracleCase& c = GetParam();
    TempDir dir;
    const std::filesystem::path source = fixtures_->path() / c.file;
    const std::filesystem::path output = dir / (std::string("out") + std::filesystem::path(c.file).extension().string());
    const std::vector<std::uint8_t> source_bytes = read_file(source);

    const ProcessResult written = run_engine({"write", source.string(), output.string(), c.request});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    EXPECT_EQ(written.err, "progress=0.9\n");
    const ProcessResult probed = run_engine({"probe", output.string()});
    EXPECT_EQ(written.out, probed.out);
    EXPECT_EQ(read_file(source), source_bytes);

    // ffprobe: the timecode stream, and the video through its `tref`.
    const ProcessResult streams = run_process({"ffprobe", "-v", "error", "-show_entries",
                                               "stream=codec_type,codec_tag_string:stream_tags=timecode", "-of",
                                               "compact", output.string()});
    ASSERT_EQ(streams.exit_code, 0) << streams.err;
    const std::string tag = std::string("|tag:timecode=") + c.request;
    EXPECT_NE(streams.out.find("codec_type=video|codec_tag_string=avc1" + tag + "\n"), std::string::npos)
        << streams.out;
    EXPECT_NE(streams.out.find("codec_type=data|codec_tag_string=tmcd" + tag + "\n"), std::string::npos)
        << streams.out;
    EXPECT_EQ(streams.out.find("codec_tag_string=tmcd", streams.out.find("tmcd") + 4), std::string::npos)
        << "one timecode stream only\n" << streams.out;

    const ProcessResult info =
        run_process({"mediainfo", "--Inform=Other;%TimeCode_FirstFrame%", output.string()});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_EQ(info.out, std::string(c.request) + "\n");

    const ProcessResult decoded =
        run_process({"ffmpeg", "-nostdin", "-v", "error", "-i", output.string(), "-map", "0", "-f", "null", "-"});
    EXPECT_EQ(decoded.exit_code, 0);
    EXPECT_EQ(decoded.err, "");

    EXPECT_EQ(packets_of(output), packets_of(source));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WrittenMovieOracleTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel::test
