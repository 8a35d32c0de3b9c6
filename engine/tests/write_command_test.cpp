// The write command through the built program: its output lines, exit code and OUTPUT.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine_main.hpp"
#include "atom_children.hpp"
#include "failure_of.hpp"
#include "movie_builder.hpp"
#include "movie_reader.hpp"
#include "test_files.hpp"
#include "common/unique_fd.hpp"

extern char** environ;

namespace tavrel::engine {
namespace {

using test::build_movie;
using test::hex;
using test::MovieSpec;
using test::TrackSpec;

// The command as the desktop core sees it: progress lines while copying, then one probe
// line on standard output; or the message as the last standard-error line.
TEST(WriteCommandTest, PrintsProgressThenProbeLineOfOutput) {
    test::TempDir dir;
    TrackSpec video = test::video_track();
    video.sample_sizes.assign(10, 1024 * 1024);
    MovieSpec spec;
    spec.tracks = {video};
    build_movie(spec).write(dir / "in.mov");
    const test::ProcessResult result =
        test::run_engine({"write", (dir / "in.mov").string(), (dir / "out.mov").string(), "00:59:59;29"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "progress=0.35\nprogress=0.71\nprogress=0.9\n");
    EXPECT_EQ(result.out, test::run_engine({"probe", (dir / "out.mov").string()}).out);
    EXPECT_NE(result.out.find("\"timecode\":\"00:59:59;29\""), std::string::npos);
}

// Starts the engine with the given descriptor set-up and every signal it handles at its
// default, as a fresh start from a shell would have them (the test runner may ignore some).
// `ignored`, if not 0, starts ignored instead (as under nohup).
pid_t spawn_engine(const std::vector<std::string>& args, const posix_spawn_file_actions_t& actions, int ignored = 0) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGXFSZ})
        if (signal_number != ignored) sigaddset(&default_signals, signal_number);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    struct sigaction previous {};
    if (ignored != 0) ::sigaction(ignored, nullptr, &previous);
    if (ignored != 0) std::signal(ignored, SIG_IGN);  // inherited through the start
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const std::string engine = test::engine_path().string();
    std::vector<char*> argv{const_cast<char*>(engine.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (ignored != 0) ::sigaction(ignored, &previous, nullptr);
    if (spawned != 0) throw std::runtime_error("cannot start the engine");
    return pid;
}

// The exit code, or 128 + the signal that ended the process.
int wait_for_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts the engine with standard output on the null device and standard error on a
// pipe that nobody reads any more; returns the exit code, or 128 + the signal.
int run_engine_with_closed_error_pipe(const std::vector<std::string>& args) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ::close(pipe_ends[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    const pid_t pid = spawn_engine(args, actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    return wait_for_exit(pid);
}

// Nobody reads the progress lines any more (the reading side went away): the write still
// ends with a complete, verified OUTPUT, never with a cut-off copy.
TEST(WriteCommandTest, UnreadProgressLeavesNoPartialOutput) {
    test::TempDir dir;
    build_movie().write(dir / "in.mov");
    const int exit_code =
        run_engine_with_closed_error_pipe({"write", (dir / "in.mov").string(), (dir / "out.mov").string(), "01:00:00:00"});
    EXPECT_EQ(exit_code, 0);
    ASSERT_TRUE(std::filesystem::exists(dir / "out.mov"));
    EXPECT_EQ(read_movie(dir / "out.mov").start_timecode, std::optional<std::string>("01:00:00:00"));
}

// The one standard-output line does not reach its reader (a full disk, a closed pipe):
// the command fails instead of ending with exit code 0, and a write leaves no OUTPUT.
TEST(WriteCommandTest, UndeliveredOutputLineFailsTheCommand) {
    test::TempDir dir;
    build_movie().write(dir / "in.mov");
    const std::string input = (dir / "in.mov").string();
    const std::string output = (dir / "out.mov").string();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"tavrel-engine", "--version"},
                                                 {"tavrel-engine", "probe", input},
                                                 {"tavrel-engine", "write", input, output, "01:00:00:00"}}) {
        std::ostream lost(nullptr);  // refuses every character
        std::ostringstream err;
        EXPECT_EQ(engine_main(args, lost, err), 1) << args[1];
        EXPECT_TRUE(err.str().ends_with("failed to write whole buffer\n")) << args[1] << ": " << err.str();
        EXPECT_FALSE(std::filesystem::exists(output)) << args[1];
    }
}

TEST(WriteCommandTest, FailurePrintsMessageOnlyAndKeepsExistingOutput) {
    test::TempDir dir;
    build_movie().write(dir / "in.mov");
    test::write_file(dir / "out.mov", hex("AA"));
    const test::ProcessResult result =
        test::run_engine({"write", (dir / "in.mov").string(), (dir / "out.mov").string(), "00:00:00:00"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "File exists (os error 17)\n");
    EXPECT_EQ(test::read_file(dir / "out.mov"), hex("AA"));
}

// A source of 10 MiB of samples: three copy steps, three progress lines.
void write_large_source(const std::filesystem::path& path) {
    TrackSpec video = test::video_track();
    video.sample_sizes.assign(10, 1024 * 1024);
    MovieSpec spec;
    spec.tracks = {video};
    build_movie(spec).write(path);
}

// A write of a 10 MiB source held in the middle of its copy, deterministically: the engine's
// standard error is a one-page pipe filled so that the first progress line fits and the
// second blocks. Constructed once the first line has arrived.
class HeldWrite {
public:
    HeldWrite(const test::TempDir& dir, int ignored_signal = 0) {
        write_large_source(dir / "in.mov");
        int pipe_ends[2];
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        read_end_ = UniqueFd(pipe_ends[0]);
        const UniqueFd write_end(pipe_ends[1]);
        const int capacity = ::fcntl(write_end.get(), F_SETPIPE_SZ, 4096);
        if (capacity <= 0) throw std::runtime_error("cannot size the pipe");
        filled_ = static_cast<std::size_t>(capacity) - 20;
        const std::string filler(filled_, 'x');
        if (::write(write_end.get(), filler.data(), filler.size()) != static_cast<ssize_t>(filled_))
            throw std::runtime_error("cannot fill the pipe");

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, write_end.get(), 2);
        pid_ = spawn_engine({"write", (dir / "in.mov").string(), (dir / "out.mov").string(), "01:00:00:00"}, actions,
                            ignored_signal);
        posix_spawn_file_actions_destroy(&actions);
        for (int waited_ms = 0; queued() <= filled_; ++waited_ms) {
            if (waited_ms == 60'000) throw std::runtime_error("no progress line from the engine");
            ::usleep(1000);
        }
    }

    pid_t pid() const { return pid_; }

    // Lets the engine go on: reads everything it prints on standard error until it exits.
    int release_and_wait() {
        char buffer[4096];
        while (::read(read_end_.get(), buffer, sizeof buffer) > 0) {
        }
        return wait_for_exit(pid_);
    }

private:
    std::size_t queued() const {
        int count = 0;
        if (::ioctl(read_end_.get(), FIONREAD, &count) != 0) throw std::runtime_error("cannot query the pipe");
        return static_cast<std::size_t>(count);
    }

    UniqueFd read_end_;
    std::size_t filled_ = 0;
    pid_t pid_ = -1;
};

// A signal that asks the engine to stop, sent in the middle of a write: OUTPUT is removed and
// the engine ends with the signal's own status.
class InterruptedWriteTest : public ::testing::TestWithParam<int> {};

TEST_P(InterruptedWriteTest, RemovesOutputAndEndsWithTheSignal) {
    test::TempDir dir;
    HeldWrite write(dir);
    const Bytes source = test::read_file(dir / "in.mov");
    ASSERT_TRUE(std::filesystem::exists(dir / "out.mov"));  // the write is under way
    ::kill(write.pid(), GetParam());
    EXPECT_EQ(wait_for_exit(write.pid()), 128 + GetParam());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mov"));
    EXPECT_EQ(test::read_file(dir / "in.mov"), source);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedWriteTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Started immune to hang-ups (nohup): a hang-up neither stops the write nor removes OUTPUT.
TEST(WriteCommandTest, HangUpIgnoredAtStartStaysIgnored) {
    test::TempDir dir;
    HeldWrite write(dir, SIGHUP);
    ::kill(write.pid(), SIGHUP);
    EXPECT_EQ(write.release_and_wait(), 0);
    EXPECT_EQ(read_movie(dir / "out.mov").start_timecode, std::optional<std::string>("01:00:00:00"));
}

// A file-size limit below the movie's size: the write fails with the system's text and leaves
// no OUTPUT, instead of the engine being killed with a partial file left behind.
TEST(WriteCommandTest, FileSizeLimitFailsWithTheSystemTextAndLeavesNoOutput) {
    test::TempDir dir;
    write_large_source(dir / "in.mov");
    const test::ProcessResult result =
        test::run_process({"prlimit", "--fsize=1048576", "--", test::engine_path().string(), "write",
                           (dir / "in.mov").string(), (dir / "out.mov").string(), "01:00:00:00"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.ends_with("File too large (os error 27)\n")) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mov"));
}

// Started with standard streams closed: no file the engine opens takes their place, so
// progress lines never land in the movie and the write succeeds.
TEST(WriteCommandTest, ClosedStandardStreamsDoNotReceiveTheMovie) {
    for (const std::vector<int>& closed : {std::vector<int>{1, 2}, std::vector<int>{0, 1, 2}}) {
        SCOPED_TRACE(::testing::PrintToString(closed));
        test::TempDir dir;
        write_large_source(dir / "in.mov");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);
        const pid_t pid =
            spawn_engine({"write", (dir / "in.mov").string(), (dir / "out.mov").string(), "01:00:00:00"}, actions);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(wait_for_exit(pid), 0);
        ASSERT_TRUE(std::filesystem::exists(dir / "out.mov"));
        EXPECT_EQ(read_movie(dir / "out.mov").start_timecode, std::optional<std::string>("01:00:00:00"));
        const Bytes source = test::read_file(dir / "in.mov");
        const Bytes written = test::read_file(dir / "out.mov");
        EXPECT_TRUE(std::equal(source.begin(), source.begin() + 64, written.begin()));
    }
}

}  // namespace
}  // namespace tavrel::engine
