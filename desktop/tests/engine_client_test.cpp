// The engine client against scripted stand-in engines: what the real engine never
// shows (odd status lines, failures without a message, wrong verification probes).
#include "core/engine_client.hpp"
#include "movie_fixtures.hpp"
#include "platform/process.hpp"
#include "test_shell.hpp"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tavrel::desktop::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- probe_movie ----

struct ProbeCase {
    // The label becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within its list.
    const char* label;
    const char* script;  // body of the stand-in engine
    bool succeeds;
    const char* expected;  // the error text, or a key the parsed value must hold
};

class ProbeMovie : public testing::TestWithParam<ProbeCase> {};

// Each case writes its shell script as the engine and runs a real child process. The movie path is
// never created, because the scripts look at their arguments at most and do not open the file.
TEST_P(ProbeMovie, ReturnsTheValueOrTheEnginesTrimmedMessage) {
    TempDir folder;
    const ProbeCase& c = GetParam();
    const fs::path engine = write_script(folder / "tavrel-engine", c.script);
    Result<json> probed = probe_movie(engine, folder / "a.mov");
    // This has to stop the test on a mismatch, since the lines below read value() or error()
    // according to what the case expects. The message makes the same choice, so it reads only the
    // side that the result holds.
    ASSERT_EQ(probed.ok(), c.succeeds) << (probed.ok() ? probed.value().dump() : probed.error());
    if (c.succeeds)
        EXPECT_TRUE(probed.value().contains(c.expected)) << probed.value().dump();
    else
        EXPECT_EQ(probed.error(), c.expected);
}

// In a failing case the expected text is what the script wrote to stderr, trimmed at both ends,
// and it is empty when nothing was written, even after a kill. The byte 0xFF is not valid UTF-8
// and comes back as the three bytes of U+FFFD. In the argument case the tests are chained with &&,
// so a wrong count, command or file name prints no JSON and exits with a failure, which the case
// reports as a mismatch.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeMovie,
    testing::Values(
        ProbeCase{"message_without_line_break", "echo 'Invalid movie atom size' >&2; exit 1", false,
                  "Invalid movie atom size"},
        ProbeCase{"no_message", "exit 1", false, ""},
        ProbeCase{"white_space_trimmed", "printf ' \\t Not a movie \\r\\n\\n' >&2; exit 1", false, "Not a movie"},
        ProbeCase{"invalid_utf8_replaced", "printf 'bad \\xff name\\n' >&2; exit 1", false, "bad \xEF\xBF\xBD name"},
        ProbeCase{"killed_by_signal", "kill -9 $$", false, ""},
        ProbeCase{"args_reach_engine_whole", "[ \"$1\" = probe ] && [ \"${2##*/}\" = a.mov ] && [ $# = 2 ] && echo "
                                             "'{\"ok\":1}'",
                  true, "ok"},
        ProbeCase{"trailing_white_space_allowed", "printf '{\"engine\":\"x\"}\\n\\n  '", true, "engine"},
        // Megabytes on both streams: neither pipe may fill up and stall the engine.
        ProbeCase{"large_output_on_both_streams",
                  "head -c 3000000 /dev/zero | tr '\\0' ' ' >&2; printf '{\"big\":\"'; head -c 3000000 /dev/zero | tr "
                  "'\\0' x; printf '\"}\\n'",
                  true, "big"}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.label); });

// The engine exits with 0 here but its JSON breaks off after the colon, so the failure comes from
// parsing the output and not from the exit status.
TEST(ProbeMovieFailures, UnreadableOutputGivesTheJsonReadersText) {
    TempDir folder;
    const fs::path engine = write_script(folder / "tavrel-engine", "echo '{\"a\":'");
    Result<json> probed = probe_movie(engine, folder / "a.mov");
    ASSERT_FALSE(probed.ok());
    // Only this part of the parser's message is compared, because the rest describes the position
    // and the input.
    EXPECT_NE(probed.error().find("parse error"), std::string::npos) << probed.error();
}

// The parser's message can quote the bytes it stopped at, and the JSON library's default dump
// throws on text that is not valid UTF-8. Going through the import command checks that the message
// still arrives as an ordinary string in an answer.
TEST(ProbeMovieFailures, UnreadableBytesStayReportableText) {
    TempDir folder;
    Core core(write_script(folder / "tavrel-engine", "printf '\\xff\\xfe\\n'"));
    write_text(folder / "a.mov", "movie");
    const Answer answer = core.import({folder / "a.mov"});
    // The import as a whole resolves even though its one movie could not be read; that failure is
    // listed under "errors".
    ASSERT_TRUE(answer.resolved) << answer.error;
    ASSERT_EQ(answer.value["errors"].size(), 1u);
    const std::string message = answer.value["errors"][0]["message"];
    EXPECT_NE(message.find("parse error"), std::string::npos) << message;
}

// Nothing exists at the engine path, so there is no exit status and no stderr to report. The text
// is that of errno 2, ENOENT.
TEST(ProbeMovieFailures, MissingEngineGivesTheOperatingSystemText) {
    TempDir folder;
    Result<json> probed = probe_movie(folder / "no-engine", folder / "a.mov");
    ASSERT_FALSE(probed.ok());
    EXPECT_EQ(probed.error(), "No such file or directory (os error 2)");
}

// ---- engine_status_reader ----

struct StatusCase {
    const char* label;
    std::string stream;
    std::vector<double> progress;  // NaN stands for a null progress
    // The lines that were not taken as progress, in order, each ending in a line feed even if the
    // stream's last line had none.
    std::string collected;
};

class StatusReader : public testing::TestWithParam<StatusCase> {};

// The stream goes through a real pipe, so the reader meets arbitrary chunk borders and an end of
// file just as it does with an engine's stderr.
TEST_P(StatusReader, SeparatesProgressFromStatusText) {
    const StatusCase& c = GetParam();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Writing happens on its own thread because write() blocks once the pipe is full. With both
    // ends on one thread, a stream larger than the pipe's capacity would hang before the reader
    // started.
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < c.stream.size()) {
            // write() may accept only part of the data, so the loop goes on from the first byte
            // not yet sent. A failed write leaves the loop too, and the write end is still closed,
            // which is what lets the reader see the end of the stream.
            const ssize_t n = ::write(ends[1], c.stream.data() + done, c.stream.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(ends[1]);
    });
    std::vector<double> seen;
    Result<std::string> collected = engine_status_reader(ends[0], [&](double v) { seen.push_back(v); });
    // Join before the first assertion: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable terminates the whole program.
    writer.join();
    ASSERT_TRUE(collected.ok()) << collected.error();
    EXPECT_EQ(collected.value(), c.collected);
    // The counts must agree before the loop indexes both lists with the same k.
    ASSERT_EQ(seen.size(), c.progress.size());
    for (std::size_t k = 0; k < seen.size(); ++k) {
        // NaN is unequal to itself, so a plain comparison would fail even when the reader reported
        // it correctly.
        if (std::isnan(c.progress[k]))
            EXPECT_TRUE(std::isnan(seen[k]));
        else
            EXPECT_DOUBLE_EQ(seen[k], c.progress[k]);
    }
}

// Each line takes width + 1 bytes because of its line feed, which matters for the byte limit
// tested below.
std::string repeated_lines(int count, std::size_t width) {
    std::string text;
    for (int k = 0; k < count; ++k) text += std::string(width, 'm') + "\n";
    return text;
}

// A line counts as progress only if a plain decimal number, inf or nan fills everything after the
// prefix; hexadecimal, nan(1) and surrounding spaces make it text. Values are clamped to 0 to 1,
// so 7 gives 1 and -3 gives 0. In the limit case 118 lines make 11,918 bytes, which still admits
// one more, and 119 lines make 12,019, which ends collecting. The progress line after the 300 text
// lines must still be reported, so the reader has to go on past the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusReader,
    testing::Values(
        StatusCase{"engine_schedule", "progress=0.01\nprogress=0.45\nprogress=0.9\n", {0.01, 0.45, 0.9}, ""},
        StatusCase{"crlf_progress", "progress=0.25\r\n", {0.25}, ""},
        StatusCase{"clamped", "progress=7\nprogress=-3\nprogress=inf\n", {1, 0, 1}, ""},
        StatusCase{"not_a_number", "progress=NaN\nprogress=nan\n", {NAN, NAN}, ""},
        StatusCase{"exponent_and_sign", "progress=+2.5e-1\nprogress=.5\nprogress=1.\n", {0.25, 0.5, 1}, ""},
        StatusCase{"prefix_alone_is_text", "progress=\n", {}, "progress=\n"},
        StatusCase{"space_is_text", "progress= 0.5\nprogress=0.5 \n", {}, "progress= 0.5\nprogress=0.5 \n"},
        StatusCase{"other_number_forms_are_text", "progress=0x1p-2\nprogress=1e\nprogress=nan(1)\nProgress=0.5\n", {},
                   "progress=0x1p-2\nprogress=1e\nprogress=nan(1)\nProgress=0.5\n"},
        StatusCase{"message_after_progress", "progress=0.3\nUnsupported frame rate\n", {0.3},
                   "Unsupported frame rate\n"},
        StatusCase{"last_line_without_break", "progress=0.3\nno break", {0.3}, "no break\n"},
        StatusCase{"cr_only_before_lf_removed", "a\r\rb\r\n", {}, "a\r\rb\n"},
        // Without a line feed the last line keeps its carriage return, so it is no progress line.
        StatusCase{"cr_kept_on_last_line_without_break", "progress=0.3\r", {}, "progress=0.3\r\n"},
        StatusCase{"line_longer_than_buffer", std::string(20000, 'x') + "\n", {}, std::string(20000, 'x') + "\n"},
        // Lines are added while the text is shorter than 12,000 bytes: 119 lines of 101 bytes.
        StatusCase{"collected_text_limited", repeated_lines(300, 100) + "progress=0.5\n", {0.5},
                   repeated_lines(119, 100)}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.label); });

// 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the second line
// cannot be decoded. Unlike the probe's error text, status output is not repaired with replacement
// characters.
TEST(StatusReaderFailures, InvalidUtf8EndsTheReader) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string stream = "progress=0.1\nbad \xC3\x28 line\nprogress=0.2\n";
    // These few bytes fit into the empty pipe at once, so no writer thread is needed here.
    ASSERT_EQ(::write(ends[1], stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    ::close(ends[1]);
    std::vector<double> seen;
    Result<std::string> collected = engine_status_reader(ends[0], [&](double v) { seen.push_back(v); });
    ASSERT_FALSE(collected.ok());
    EXPECT_EQ(collected.error(), "stream did not contain valid UTF-8");
    // The value before the bad line has already been passed on and stays reported, while the one
    // after it is never read as progress.
    EXPECT_EQ(seen, std::vector<double>{0.1});
}

// The desktop program's toolkit sets the user's locale; a decimal comma there must not change
// how the engine's "progress=0.25" reads.
TEST(StatusReaderLocale, ProgressValuesReadTheSameUnderADecimalCommaLocale) {
    TempDir folder;
    // This defines a comma as the decimal point and a full stop as the thousands separator, the
    // reverse of what the engine writes.
    write_text(folder / "comma.src", "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n");
    // localedef warns about the categories the definition leaves out and exits with 1 for that.
    (void)platform::run_captured({"/usr/bin/localedef", "-c", "-i", (folder / "comma.src").string(), "-f", "UTF-8",
                            (folder / "comma").string()});
    // The built file is checked instead of the exit status, which is 1 even when the category
    // needed here was built.
    ASSERT_TRUE(fs::exists(folder / "comma" / "LC_NUMERIC")) << "localedef could not build the test locale";
    // As the toolkit does: the process-wide locale (newlocale would keep the LOCPATH text forever).
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    ::setenv("LOCPATH", folder.path().c_str(), 1);
    const bool switched = std::setlocale(LC_NUMERIC, "comma") != nullptr;
    ::unsetenv("LOCPATH");
    // LOCPATH is needed only while the locale is loaded and is already removed here. If the switch
    // failed, setlocale left the old locale in place, so returning now leaves nothing to restore.
    ASSERT_TRUE(switched);
    // A locale-dependent reader such as strtod would stop at the full stop here and give 0 instead
    // of 0.25.
    const std::optional<double> value = parse_progress_line("progress=0.25");
    const std::optional<double> exponent = parse_progress_line("progress=2.5e-1");
    // The locale belongs to the whole process, so it is put back before anything is checked and
    // later tests do not run with the comma. The old name was copied into a string because a later
    // setlocale call may overwrite the text it returned.
    std::setlocale(LC_NUMERIC, previous.c_str());
    // 0.25 is exact in binary, so plain equality is enough, and an empty optional fails it too.
    EXPECT_EQ(value, 0.25);
    EXPECT_EQ(exponent, 0.25);
}

// ---- write, verification and publication with a stand-in engine, through the commands ----

constexpr const char* kImportProbe =
    R"({"engine":"stand-in","rate":"25/1","duration":1,"timecode":null,"createdUnix":null,"width":64,"height":36,)"
    R"("codec":"h264","videoIndex":1,"streams":[{"index":0,"trackId":2,"type":"audio","codec":"aac","tag":"mp4a",)"
    R"("attachedPicture":false},{"index":1,"trackId":1,"type":"video","codec":"h264","tag":"avc1","attachedPicture":false}]})";

// Both arguments are inserted as raw JSON: a timecode string must bring its own quotes, and null
// is passed without any.
std::string verified_probe(const std::string& timecode, const std::string& streams) {
    return R"({"engine":"stand-in","timecode":)" + timecode + R"(,"streams":)" + streams + "}";
}

// The track ids, types and tags of the video and audio entries repeat those in kImportProbe, so
// verification can match them with the source. The tmcd entry is the one stream the output has in
// addition.
const std::string kVideo = R"({"trackId":1,"type":"video","tag":"avc1"})";
const std::string kAudio = R"({"trackId":2,"type":"audio","tag":"mp4a"})";
const std::string kTmcd = R"({"trackId":3,"type":"data","tag":"tmcd"})";

// A stand-in engine: the import probe answers kImportProbe, `write` copies the source to
// OUTPUT and then runs `write_body`, and the verification probe (of a ".tavrel-" file)
// answers `verify_json`.
std::string stand_in(const std::string& write_body, const std::string& verify_json) {
    // The text after the last slash of the path tells the two probes apart. The script exits with
    // the status of the last command it ran, so an empty write body succeeds through cp, and a
    // body that should fail has to exit with 1 itself.
    return "case \"$1\" in\n"
           "probe)\n"
           "  case \"${2##*/}\" in\n"
           "    .tavrel-*) printf '%s\\n' '" + verify_json + "' ;;\n"
           "    *) printf '%s\\n' '" + std::string(kImportProbe) + "' ;;\n"
           "  esac ;;\n"
           "write)\n"
           "  cp \"$2\" \"$3\" || exit 1\n" + write_body + "\n"
           "  ;;\n"
           "esac\n";
}

struct WriteCase {
    const char* label;
    std::string write_body;
    // The script puts this between single quotes, so ordinary JSON here must not contain one. The
    // failing verification case uses a quote on purpose to leave the printf and run its own
    // commands.
    std::string verify_json;
    const char* error;  // nullptr: the movie is published
    // The values expected in the progress events, after clamping; null stands for NaN, which JSON
    // cannot express.
    std::vector<json> engine_progress;
};

class WriteWithStandIn : public testing::TestWithParam<WriteCase> {};

// One movie is imported and processed, then the outcome is checked in three places: the answer,
// the files on disk and the progress events.
TEST_P(WriteWithStandIn, ReportsTheRightOutcomeAndLeavesNoTemporaryFile) {
    const WriteCase& c = GetParam();
    TempDir folder;
    Core core(write_script(folder / "tavrel-engine", stand_in(c.write_body, c.verify_json)));
    fs::create_directory(folder / "in");
    write_text(folder / "in/a.mov", "source bytes");
    const Answer imported = core.import({folder / "in/a.mov"});
    ASSERT_TRUE(imported.resolved) << imported.error;
    ASSERT_EQ(imported.value["files"].size(), 1u) << imported.value.dump();
    const std::string id = imported.value["files"][0]["id"];

    const Answer reply = core.process(json{id}, json{{"copy", true}}, json{{id, "01:00:00:00"}});
    // The command resolves even if the movie fails; the failure shows in that movie's state.
    ASSERT_TRUE(reply.resolved) << reply.error;
    ASSERT_EQ(reply.value["results"].size(), 1u);
    const json& result = reply.value["results"][0];
    const fs::path final_output = folder / "in/Tavrel Output/a_TC.mov";
    if (c.error == nullptr) {
        EXPECT_EQ(result["state"], "done") << result.dump();
        EXPECT_EQ(read_text(final_output), "source bytes");
    } else {
        // Comparing the whole object also catches additional keys. Progress is 0 in a failed
        // result even if the engine had already reported 0.5.
        EXPECT_EQ(result, (json{{"error", c.error}, {"id", id}, {"progress", 0}, {"state", "error"}}));
        EXPECT_FALSE(fs::exists(final_output));
    }
    // The source must be unchanged after a failure as well as after a publication.
    EXPECT_EQ(read_text(folder / "in/a.mov"), "source bytes");
    EXPECT_TRUE(temporary_outputs_below(folder.path()).empty());

    // Events: 0, then what the engine reported, then 1.0 after a publication, then the result.
    std::vector<json> expected{json{{"id", id}, {"index", 0}, {"progress", 0}, {"state", "processing"}, {"total", 1}}};
    for (const json& p : c.engine_progress)
        expected.push_back(json{{"id", id}, {"index", 0}, {"progress", p}, {"state", "processing"}, {"total", 1}});
    if (c.error == nullptr)
        expected.push_back(json{{"id", id}, {"index", 0}, {"progress", 1.0}, {"state", "processing"}, {"total", 1}});
    // The closing event is the movie's result with its position and the batch size added, so it is
    // built from the answer checked above.
    json last = result;
    last["index"] = 0;
    last["total"] = 1;
    expected.push_back(last);
    // The lists are compared whole, so an additional, missing or reordered event fails the test.
    EXPECT_EQ(core.progress_events(), expected);
}

// The video comes first here but the audio comes first in kImportProbe, so each successful case
// also shows that stream order does not matter. Strings in one file are initialised in the order
// they are defined, so this has to stay below the three it joins.
const std::string kGoodStreams = "[" + kVideo + "," + kAudio + "," + kTmcd + "]";

// A write fails if the engine exits with 1, if its status text is not UTF-8 even though it exits
// with 0, or if verification disagrees. Verification needs the exact timecode, so 01:00:00;00 does
// not match 01:00:00:00, and exactly one tmcd stream: none or two give the timecode error. An
// audio stream that is missing, or has track id 5 instead of 2, gives the stream error. Status
// text of white space alone counts as no message and gives the general one.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteWithStandIn,
    testing::Values(
        WriteCase{"published_with_streams_in_other_order", "printf 'progress=0.5\\r\\n' >&2",
                  verified_probe("\"01:00:00:00\"", kGoodStreams), nullptr, {0.5}},
        WriteCase{"engine_message_after_progress", "printf 'progress=0.5\\nUnsupported frame rate\\n' >&2; exit 1",
                  verified_probe("\"01:00:00:00\"", kGoodStreams), "Unsupported frame rate", {0.5}},
        WriteCase{"exit_1_without_message", "printf 'progress=0.2\\nprogress=0.4\\n' >&2; exit 1",
                  verified_probe("\"01:00:00:00\"", kGoodStreams), "Native timecode engine failed.", {0.2, 0.4}},
        WriteCase{"exit_1_with_white_space_only", "printf '  \\n\\t\\n' >&2; exit 1",
                  verified_probe("\"01:00:00:00\"", kGoodStreams), "Native timecode engine failed.", {}},
        WriteCase{"progress_prefix_alone_becomes_the_message", "printf 'progress=\\n' >&2; exit 1",
                  verified_probe("\"01:00:00:00\"", kGoodStreams), "progress=", {}},
        WriteCase{"nan_and_out_of_range_values", "printf 'progress=nan\\nprogress=7\\nprogress=-3\\n' >&2",
                  verified_probe("\"01:00:00:00\"", kGoodStreams), nullptr, {nullptr, 1.0, 0.0}},
        WriteCase{"invalid_utf8_status", "printf 'progress=0.1\\n\\xff\\xfe\\n' >&2",
                  verified_probe("\"01:00:00:00\"", kGoodStreams), "stream did not contain valid UTF-8", {0.1}},
        WriteCase{"verification_probe_fails", "",
                  "x' ; echo 'Verification read failed' >&2; exit 1; echo '", "Verification read failed", {}},
        WriteCase{"verification_without_streams", "", R"({"timecode":"01:00:00:00"})", "Missing verified streams", {}},
        WriteCase{"verification_timecode_null", "", verified_probe("null", kGoodStreams),
                  "Output timecode verification failed. Source has been preserved.", {}},
        WriteCase{"verification_timecode_differs", "", verified_probe("\"01:00:00;00\"", kGoodStreams),
                  "Output timecode verification failed. Source has been preserved.", {}},
        WriteCase{"two_timecode_streams", "",
                  verified_probe("\"01:00:00:00\"", "[" + kVideo + "," + kAudio + "," + kTmcd + "," +
                                                        R"({"trackId":4,"type":"data","tag":"tmcd"}])"),
                  "Output timecode verification failed. Source has been preserved.", {}},
        WriteCase{"no_timecode_stream", "", verified_probe("\"01:00:00:00\"", "[" + kVideo + "," + kAudio + "]"),
                  "Output timecode verification failed. Source has been preserved.", {}},
        WriteCase{"audio_stream_missing", "", verified_probe("\"01:00:00:00\"", "[" + kVideo + "," + kTmcd + "]"),
                  "Output stream verification failed. Source has been preserved.", {}},
        WriteCase{"track_id_changed", "",
                  verified_probe("\"01:00:00:00\"",
                                 "[" + kVideo + R"(,{"trackId":5,"type":"audio","tag":"mp4a"},)" + kTmcd + "]"),
                  "Output stream verification failed. Source has been preserved.", {}}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.label); });

// ---- cancel while the engine runs ----

TEST(CancelDuringWrite, KillsTheEngineAndSkipsTheRemainingMovies) {
    // The first movie is finished, the second hangs and the third has not begun when the cancel
    // arrives. The script uses exec so that sleep takes over the engine's own process: killing the
    // engine then ends the sleep itself, and the process can be found by that name.
    TempDir folder;
    // The second movie's write reports progress and then hangs until it is killed.
    Core core(write_script(folder / "tavrel-engine",
                           stand_in("printf 'progress=0.1\\n' >&2\n"
                                    "  case \"$2\" in */b.mov) exec sleep 120 ;; esac",
                                    verified_probe("\"01:00:00:00\"", kGoodStreams))));
    for (const char* name : {"a.mov", "b.mov", "c.mov"}) write_text(folder / name, name);
    const Answer imported = core.import({folder / "a.mov", folder / "b.mov", folder / "c.mov"});
    ASSERT_TRUE(imported.resolved);
    // The ids are collected in the order of the answer, so ids[0], ids[1] and ids[2] stand for
    // a.mov, b.mov and c.mov in the checks below.
    json ids = json::array();
    json timecodes = json::object();
    for (const json& file : imported.value["files"]) {
        ids.push_back(file["id"]);
        timecodes[file["id"].get<std::string>()] = "01:00:00:00";
    }
    ASSERT_EQ(ids.size(), 3u);

    // The command answers only when the batch is over, so it runs asynchronously and leaves this
    // thread free to send the cancel.
    auto pending = core.shell->invoke_async("process_movies",
                                            {{"ids", ids}, {"options", {{"copy", true}}}, {"timecodes", timecodes}});
    // The id has to be checked as well, because a.mov reports the same 0.1 before it is finished.
    ASSERT_TRUE(core.wait_for_progress([&](const json& p) { return p["id"] == ids[1] && p["progress"] == 0.1; }));
    // The stand-in reports progress just before it execs into sleep, so give the exec a moment.
    EXPECT_TRUE(wait_until([] { return child_processes_named("sleep").size() == 1; }, std::chrono::seconds(10)));
    EXPECT_TRUE(core.shell->invoke("cancel", json::object()).resolved);
    // Far sooner than the stand-in's sleep would end; the exact bound is not the point.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const Answer reply = pending.get();
    ASSERT_TRUE(reply.resolved) << reply.error;
    // By the time the answer arrives, the killed engine must be gone and not merely signalled.
    EXPECT_TRUE(child_processes_named("sleep").empty());

    EXPECT_EQ(reply.value["cancelled"], true);
    // The movie that was never started has no entry at all, so three ids give two results.
    ASSERT_EQ(reply.value["results"].size(), 2u);
    EXPECT_EQ(reply.value["results"][0]["state"], "done");
    // A cancelled movie is reported as an error with its own text, and its progress returns to 0
    // although 0.1 had been reported.
    EXPECT_EQ(reply.value["results"][1],
              (json{{"error", "Cancelled."}, {"id", ids[1]}, {"progress", 0}, {"state", "error"}}));
    // Not even the opening event with progress 0 may be sent for the third movie.
    for (const json& p : core.progress_events()) EXPECT_NE(p["id"], ids[2]) << p.dump();
    // Cancelling does not undo a movie that was already published.
    EXPECT_TRUE(fs::exists(folder / "Tavrel Output/a_TC.mov"));
    EXPECT_FALSE(fs::exists(folder / "Tavrel Output/b_TC.mov"));
    EXPECT_FALSE(fs::exists(folder / "Tavrel Output/c_TC.mov"));
    EXPECT_TRUE(temporary_outputs_below(folder.path()).empty());
    // What the program is told the batch came to.
    ASSERT_EQ(core.shell->ended_batches().size(), 1u);
    const BatchSummary summary = core.shell->ended_batches()[0];
    // The summary counts the whole batch, including the movie never started. The interrupted movie
    // is neither written nor failed, although its result has the state "error", so the counts of 1
    // and 0 do not add up to 3; the cancelled flag accounts for the rest.
    EXPECT_EQ(summary.movies, 3u);
    EXPECT_EQ(summary.written, 1u);
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_TRUE(summary.cancelled);
}

}  // namespace
}  // namespace tavrel::desktop::test
