// `probe` on real movies written by ffmpeg, checked against ffprobe's reading of the same
// files; and the layouts ffmpeg can write that the reader refuses.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "test_files.hpp"

namespace tavrel::test {
namespace {

using nlohmann::json;

// One ffmpeg run and what probe should say of its result; `rate` serves both as the generator's
// input and as the expected frame rate.
struct FfmpegCase {
    const char* name;
    const char* file;
    std::vector<std::string> options;  // after the inputs
    bool with_audio;
    const char* rate;
    const char* refusal;  // nullptr when probe accepts the movie
};

// VariableFrameRate keeps timestamps 0 to 4 and doubles the later ones, so frames fall at 0, 1, 2,
// 3, 4, 10, 12 and so on, with gaps of 1, 6 and 2. In BFramesTrimmedEdit, B-frames are stored out
// of display order, and the offset this brings is expressed in an edit list.
const FfmpegCase cases[] = {
    {"Rate23976PcmMov", "r23976.mov", {"-c:a", "pcm_s16le", "-ac", "1", "-timecode", "01:02:03:04"}, true,
     "24000/1001", nullptr},
    {"Rate25AacMp4", "r25.mp4", {"-c:a", "aac", "-timecode", "10:00:00:00", "-f", "mp4"}, true, "25", nullptr},
    {"Rate2997DropFrameMov", "r2997.mov", {"-c:a", "pcm_s16le", "-ac", "1", "-timecode", "01:00:00;00"}, true,
     "30000/1001", nullptr},
    {"Rate50M4vWithTimecode", "r50.m4v", {"-c:a", "aac", "-timecode", "00:00:10:00", "-f", "mp4", "-brand", "M4V "},
     true, "50", nullptr},
    {"Rate5994DropFrameMp4", "r5994.mp4", {"-timecode", "00:10:00;00", "-f", "mp4"}, false, "60000/1001", nullptr},
    {"Rate30FastStartNoTimecode", "r30.mov", {"-movflags", "+faststart"}, false, "30", nullptr},
    {"M4vWithoutTimecode", "plain.m4v", {"-c:a", "aac"}, true, "25", nullptr},
    {"Fragmented", "fragmented.mp4", {"-movflags", "frag_keyframe+empty_moov", "-f", "mp4"}, false, "25",
     "Fragmented movies are not supported yet"},
    {"BFramesTrimmedEdit", "bframes.mov", {"-preset", "veryfast", "-bf", "2"}, false, "25",
     "Trimmed or complex video edit lists are not supported yet"},
    {"VariableFrameRate", "vfr.mov", {"-vf", "setpts='if(lt(N,5),N,2*N)/25/TB'", "-fps_mode", "passthrough"}, false,
     "25", "Variable frame rate movies are not supported yet"},
};

class FfmpegProbeTest : public ::testing::TestWithParam<FfmpegCase> {};

// Each case makes only its own movie: CTest runs every case in a process of its own.
std::filesystem::path make_movie(const FfmpegCase& c, const TempDir& dir) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                                     std::string("testsrc2=s=64x36:r=") + c.rate + ":d=0.4"};
    // The second input has to come before the codec options, because ffmpeg applies options to the
    // next file named, and those further down belong to the output.
    if (c.with_audio) {
        for (const char* arg : {"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=0.4"}) argv.push_back(arg);
    }
    for (const char* arg : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) argv.push_back(arg);
    // The ultrafast preset turns B-frames off, so BFramesTrimmedEdit has to replace it with
    // veryfast, besides asking for two of them with -bf.
    argv.insert(argv.end(), c.options.begin(), c.options.end());  // a later -preset wins
    argv.push_back((dir / c.file).string());
    const ProcessResult made = run_process(argv);
    // A failed ffmpeg throws, so a missing encoder shows up as a test error carrying ffmpeg's own
    // text rather than as a wrong answer from probe.
    if (made.exit_code != 0) throw std::runtime_error(std::string("ffmpeg failed for ") + c.file + ": " + made.err);
    return dir / c.file;
}

json ffprobe_streams(const std::filesystem::path& file) {
    const ProcessResult result =
        run_process({"ffprobe", "-v", "error", "-show_entries",
                     "stream=index,codec_name,codec_type,codec_tag_string,r_frame_rate,width,height,duration:"
                     "stream_tags=timecode",
                     "-of", "json", file.string()});
    if (result.exit_code != 0) throw std::runtime_error("ffprobe failed: " + result.err);
    return json::parse(result.out).at("streams");
}

TEST_P(FfmpegProbeTest, AgreesWithFfprobeOrRefuses) {
    const FfmpegCase& c = GetParam();
    const TempDir dir;
    const std::filesystem::path file = make_movie(c, dir);
    const ProcessResult probe = run_engine({"probe", file.string()});

    // For a refused movie stdout has to stay empty and stderr has to hold the message alone, so
    // ffprobe is not consulted.
    if (c.refusal != nullptr) {
        EXPECT_EQ(probe.exit_code, 1);
        EXPECT_EQ(probe.out, "");
        EXPECT_EQ(probe.err, std::string(c.refusal) + "\n");
        return;
    }
    ASSERT_EQ(probe.exit_code, 0) << probe.err;
    EXPECT_EQ(probe.err, "");
    ASSERT_FALSE(probe.out.empty());
    ASSERT_EQ(probe.out.back(), '\n');
    const json report = json::parse(probe.out);
    const json streams = ffprobe_streams(file);

    // The loop further down indexes both arrays with one counter, so unequal lengths must stop the
    // test here.
    ASSERT_EQ(report.at("streams").size(), streams.size());
    const std::size_t video = report.at("videoIndex");
    const json& ff_video = streams.at(video);
    EXPECT_EQ(ff_video.at("codec_type"), "video");
    // ffprobe writes rates as fractions: a case rate of 25 becomes 25/1, while 24000/1001 already
    // has its slash and stays.
    const std::string expected_rate = std::string(c.rate).find('/') == std::string::npos
                                          ? std::string(c.rate) + "/1"
                                          : std::string(c.rate);
    EXPECT_EQ(report.at("rate"), expected_rate);
    EXPECT_EQ(report.at("rate"), ff_video.at("r_frame_rate"));
    EXPECT_EQ(report.at("width"), ff_video.at("width"));
    EXPECT_EQ(report.at("height"), ff_video.at("height"));
    EXPECT_EQ(report.at("codec"), ff_video.at("codec_name"));
    // ffprobe gives the duration as a decimal string with six places, hence the conversion and the
    // tolerance of one millionth.
    EXPECT_NEAR(report.at("duration").get<double>(), std::stod(ff_video.at("duration").get<std::string>()), 1e-6);

    // Stays null unless a tmcd stream turns up, so for a movie without one the report's timecode
    // must be null too.
    json ff_timecode = nullptr;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const json& ours = report.at("streams").at(i);
        const json& theirs = streams.at(i);
        EXPECT_EQ(ours.at("index"), i);
        EXPECT_EQ(ours.at("type"), theirs.at("codec_type")) << i;
        EXPECT_EQ(ours.at("tag"), theirs.at("codec_tag_string")) << i;
        // ffprobe leaves out codec_name for a stream whose codec it does not know, so there is
        // nothing to compare then.
        if (theirs.contains("codec_name")) {
            EXPECT_EQ(ours.at("codec"), theirs.at("codec_name")) << i;
        }
        if (ours.at("tag") == "tmcd") ff_timecode = theirs.at("tags").at("timecode");
        EXPECT_EQ(ours.at("attachedPicture"), false);
    }
    EXPECT_EQ(report.at("timecode"), ff_timecode);
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, FfmpegProbeTest, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel::test
