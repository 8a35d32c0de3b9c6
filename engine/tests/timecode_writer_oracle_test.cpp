// The engine's written movies as independent readers see them: ffprobe and MediaInfo
// must read the requested start timecode, ffmpeg must decode the copy cleanly, and every
// stream and packet other than the timecode's must be those of the source. The sources
// come from two independent writers, ffmpeg and GStreamer's qtmux.
#include <gtest/gtest.h>

#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace tavrel::test {
namespace {

struct OracleCase {
    const char* name;
    const char* file;  // its extension picks ffmpeg's container
    // The writer's command line: "{out}" stands for the fixture's path, "{dir}" for its folder.
    std::vector<std::string> command;
    // Passed to the engine and then expected back, character by character, from ffprobe and
    // MediaInfo, so it must be written as they print it: a semicolon before the frames for
    // drop-frame, a colon otherwise.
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
// Holds an input and an output option. ffmpeg applies options to the next file named, so this has
// to follow the other inputs: a later -i would take -c:s as its own option.
const std::vector<std::string> subtitles = {"-i", "{dir}/cues.srt", "-c:s", "mov_text"};

std::vector<std::string> ffmpeg(const std::vector<std::string>& args) {
    return join({{"ffmpeg", "-nostdin", "-y", "-v", "error"}, args, {"{out}"}});
}

// A gst-launch pipeline that ends in qtmux, written into the fixture.
std::vector<std::string> gstreamer(const std::string& pipeline) {
    std::vector<std::string> argv = {"gst-launch-1.0", "-q"};
    // The pipeline is cut at white space with no quoting, so a property value cannot contain a
    // space. The path may: {out} is replaced after the split, inside its single argument.
    std::istringstream words(pipeline + " ! filesink location={out}");
    for (std::string word; words >> word;) argv.push_back(word);
    return argv;
}

const std::string gst_video_25 = "videotestsrc num-buffers=10 ! video/x-raw,width=64,height=36,framerate=25/1";
const std::string gst_video_29_97 =
    "videotestsrc num-buffers=10 ! video/x-raw,width=64,height=36,framerate=30000/1001";
// A buffer of 1600 samples at 48000 Hz lasts 1/30 second, so 10 buffers run about as long as 10
// frames at 29.97 fps.
const std::string gst_sound =
    "audiotestsrc num-buffers=10 samplesperbuffer=1600 ! audio/x-raw,format=S16BE,rate=48000,channels=1";

// Two cues of 200 ms fill the 0.4 seconds that video() generates.
const char* const cues = "1\n00:00:00,000 --> 00:00:00,200\nOne\n\n2\n00:00:00,200 --> 00:00:00,400\nTwo\n";

const std::vector<OracleCase>& cases() {
    // Built on the first call from the argument lists and pipeline strings above, which are
    // initialised earlier in this translation unit. Several requests sit at the edge of the label
    // range: 23:59:59:23 is the last frame of a day at 24 labels a second, and 00:00:10:49 is the
    // last frame of a second at 50.
    static const std::vector<OracleCase> table = {
        {"mov_25_pcm_no_timecode", "a.mov", ffmpeg(join({video("25"), sine, x264, pcm})), "10:00:00:00"},
        {"mov_29_97_aac_drop_timecode", "b.mov",
         ffmpeg(join({video("30000/1001"), sine, x264, aac, {"-timecode", "00:10:00;00"}})), "01:00:00;00"},
        {"mp4_23_976_aac_timecode", "c.mp4",
         ffmpeg(join({video("24000/1001"), sine, x264, aac, {"-timecode", "01:00:00:00", "-f", "mp4"}})),
         "23:59:59:23"},
        {"m4v_50_aac_timecode", "d.m4v",
         ffmpeg(join({video("50"), sine, x264, aac, {"-timecode", "00:00:00:00", "-f", "mp4", "-brand", "M4V "}})),
         "00:00:10:49"},
        {"m4v_59_94_aac_no_timecode", "e.m4v", ffmpeg(join({video("60000/1001"), sine, x264, aac})), "12:34:56;58"},
        {"mov_59_94_pcm_drop_timecode", "f.mov",
         ffmpeg(join({video("60000/1001"), sine, x264, pcm, {"-timecode", "00:00:00;00"}})), "23:59:59;59"},
        {"mp4_25_video_only", "g.mp4", ffmpeg(join({video("25"), x264})), "00:00:00:00"},
        // The last subtitle sample lasts 0, as ffmpeg writes it.
        {"mp4_25_mov_text_subtitles_timecode", "h.mp4",
         ffmpeg(join({video("25"), subtitles, x264, {"-timecode", "01:00:00:00", "-f", "mp4"}})), "00:59:59:00"},
        // qtmux refers to the media with a self-referencing `alis` in every track.
        {"gstreamer_mov_25_mjpeg", "i.mov", gstreamer(gst_video_25 + " ! jpegenc ! qtmux"), "10:00:00:00"},
        {"gstreamer_mov_29_97_mjpeg_pcm", "j.mov",
         gstreamer("qtmux name=mux " + gst_video_29_97 + " ! jpegenc ! mux. " + gst_sound + " ! mux. mux."),
         "01:00:00;00"},
        {"gstreamer_mov_25_mjpeg_timecode", "k.mov",
         gstreamer(gst_video_25 + " ! timecodestamper set=always set-internal-timecode=01:02:03:04 ! jpegenc ! qtmux"),
         "23:59:59:24"},
    };
    return table;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not expanded again. An empty from would match forever.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

class WrittenMovieOracleTest : public ::testing::TestWithParam<OracleCase> {};

// Each case makes only its own movie: CTest runs every case in a process of its own.
std::filesystem::path make_fixture(const OracleCase& c, const TempDir& dir) {
    const std::string cue_text = cues;
    // Written for each case, though the subtitle case alone reads it.
    write_file(dir / "cues.srt", std::vector<std::uint8_t>(cue_text.begin(), cue_text.end()));
    std::vector<std::string> argv = c.command;
    for (std::string& arg : argv) {
        replace_all(arg, "{out}", (dir / c.file).string());
        replace_all(arg, "{dir}", dir.path().string());
    }
    const ProcessResult made = run_process(argv);
    // Throws because a gtest ASSERT needs a function that returns void; gtest reports the
    // exception as a failure, with the tool's own error text.
    if (made.exit_code != 0) throw std::runtime_error(std::string(c.name) + ": " + made.err);
    return dir / c.file;
}

std::string packets_of(const std::filesystem::path& file) {
    // Copying packets without decoding gives a line with timing, size and hash for each. The
    // question marks make sound and subtitles optional, and the fixed map order keeps stream
    // numbers comparable when two files order their tracks differently. Data streams are not
    // mapped, which leaves the timecode out.
    const ProcessResult result = run_process(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:v", "-map", "0:a?", "-map", "0:s?", "-c",
         "copy", "-f", "framemd5", "-"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
}

// ffprobe's line for each stream of a file, in stream order.
std::vector<std::string> stream_lines(const std::filesystem::path& file) {
    // The compact form prints a stream as one line of key=value pairs joined by bars, which the
    // prefix and suffix checks below depend on.
    const ProcessResult result = run_process({"ffprobe", "-v", "error", "-show_entries",
                                              "stream=codec_type,codec_tag_string:stream_tags=timecode", "-of",
                                              "compact=p=0", file.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream text(result.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// The streams other than the timecode track, each without the timecode it shows.
std::vector<std::string> without_timecode(const std::vector<std::string>& streams) {
    std::vector<std::string> kept;
    for (const std::string& line : streams) {
        if (line.starts_with("codec_type=data|codec_tag_string=tmcd")) continue;
        // Without the tag, find returns npos and substr keeps the whole line. The tag is the last
        // field asked for, so cutting there loses nothing else.
        kept.push_back(line.substr(0, line.find("|tag:timecode=")));
    }
    return kept;
}

TEST_P(WrittenMovieOracleTest, IndependentReadersSeeRequestedTimecodeAndSameMedia) {
    const OracleCase& c = GetParam();
    TempDir dir;
    const std::filesystem::path source = make_fixture(c, dir);
    const std::filesystem::path output = dir / (std::string("out") + std::filesystem::path(c.file).extension().string());
    const std::vector<std::uint8_t> source_bytes = read_file(source);

    const ProcessResult written = run_engine({"write", source.string(), output.string(), c.request});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    // Compared as a whole, so a warning on the error stream fails the case too.
    EXPECT_EQ(written.err, "progress=0.9\n");
    const ProcessResult probed = run_engine({"probe", output.string()});
    // The line printed by the write has to equal a fresh probe of the finished file.
    EXPECT_EQ(written.out, probed.out);
    EXPECT_EQ(read_file(source), source_bytes);

    // ffprobe: the timecode stream, the video through its `tref`, every other stream as it was.
    const std::string tag = std::string("|tag:timecode=") + c.request;
    const std::vector<std::string> streams = stream_lines(output);
    const std::vector<std::string> source_streams = stream_lines(source);
    // Stops the test here, since front and back of an empty vector are undefined.
    ASSERT_FALSE(streams.empty());
    EXPECT_TRUE(streams.front().starts_with("codec_type=video|")) << streams.front();
    EXPECT_TRUE(streams.front().ends_with(tag)) << streams.front();
    EXPECT_EQ(streams.back(), "codec_type=data|codec_tag_string=tmcd" + tag);
    EXPECT_EQ(without_timecode(streams), without_timecode(source_streams));
    // without_timecode removes whole lines for tmcd streams alone, so a difference of one shows
    // that a timecode track in the source was replaced and not kept beside the new one.
    EXPECT_EQ(without_timecode(streams).size() + 1, streams.size()) << "one timecode stream only";

    const ProcessResult info =
        run_process({"mediainfo", "--Inform=Other;%TimeCode_FirstFrame%", output.string()});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    // The template is printed for each track of that kind, so a second timecode track would
    // lengthen the text and fail the comparison.
    EXPECT_EQ(info.out, std::string(c.request) + "\n");

    const ProcessResult decoded = run_process(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", output.string(), "-map", "0", "-c:s", "copy", "-f", "null", "-"});
    EXPECT_EQ(decoded.exit_code, 0);
    // ffmpeg can report a decoding error and still exit with 0, so the error text is checked as
    // well as the exit code.
    EXPECT_EQ(decoded.err, "");

    EXPECT_EQ(packets_of(output), packets_of(source));
}

// gtest accepts letters, digits and underscores in these names, which limits what a case may be
// called.
INSTANTIATE_TEST_SUITE_P(Fixtures, WrittenMovieOracleTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel::test
