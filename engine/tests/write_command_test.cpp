// The write command through the built program: its output lines, exit code and OUTPUT.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "engine_main.hpp"
#include "atom_children.hpp"
#include "failure_of.hpp"
#include "movie_builder.hpp"
#include "movie_reader.hpp"
#include "test_files.hpp"
#include "common/output_mark.hpp"
#include "common/unique_fd.hpp"
#include "created_output.hpp"
#include "unnamed_files_refusal.hpp"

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

// The two ways the engine makes OUTPUT: an unnamed file named at the end where the file system
// has them, else a file under OUTPUT's name from the start.
enum class OutputWay { unnamed, named };

std::string way_name(OutputWay way) { return way == OutputWay::unnamed ? "Unnamed" : "Named"; }

// Starts the engine with the given descriptor set-up, every signal at its default and none
// blocked, as a fresh start from a shell would have them (the test runner may differ), and no
// core dumps. `ignored`, if not 0, starts ignored instead (as under nohup). The named way runs
// the engine as on a file system without unnamed files.
pid_t spawn_engine(const std::vector<std::string>& args, const posix_spawn_file_actions_t& actions, int ignored = 0,
                   OutputWay way = OutputWay::unnamed, const std::vector<std::string>& extra_environment = {}) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigfillset(&signals);
    if (ignored != 0) sigdelset(&signals, ignored);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    struct sigaction previous {};
    if (ignored != 0) ::sigaction(ignored, nullptr, &previous);
    if (ignored != 0) std::signal(ignored, SIG_IGN);  // inherited through the start
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const std::string launcher =
        (std::filesystem::canonical("/proc/self/exe").parent_path() / "without-unnamed-files").string();
    const std::string engine = test::engine_path().string();
    std::vector<char*> argv;
    if (way == OutputWay::named) argv.push_back(const_cast<char*>(launcher.c_str()));
    argv.push_back(const_cast<char*>(engine.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // A sanitizer's own report of a fault signal would end the engine with exit code 1 instead.
    std::string sanitizer_options = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
    if (const char* given = std::getenv("ASAN_OPTIONS"))
        sanitizer_options = std::string(given) + ":" + sanitizer_options;
    std::vector<std::string> variables{"ASAN_OPTIONS=" + sanitizer_options};
    variables.insert(variables.end(), extra_environment.begin(), extra_environment.end());
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::string_view(*entry).rfind("ASAN_OPTIONS=", 0) != 0) variables.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    rlimit core_limit {};
    ::getrlimit(RLIMIT_CORE, &core_limit);
    const rlimit no_core{0, core_limit.rlim_max};
    ::setrlimit(RLIMIT_CORE, &no_core);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    ::setrlimit(RLIMIT_CORE, &core_limit);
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
    explicit HeldWrite(const test::TempDir& dir, OutputWay way = OutputWay::unnamed, int ignored_signal = 0,
                       const std::filesystem::path& standard_output = "/dev/null",
                       const std::vector<std::string>& extra_environment = {}) {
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
        posix_spawn_file_actions_addopen(&actions, 1, standard_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        posix_spawn_file_actions_adddup2(&actions, write_end.get(), 2);
        pid_ = spawn_engine({"write", (dir / "in.mov").string(), (dir / "out.mov").string(), "01:00:00:00"}, actions,
                            ignored_signal, way, extra_environment);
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
        for (ssize_t count; (count = ::read(read_end_.get(), buffer, sizeof buffer)) > 0;)
            printed_.append(buffer, static_cast<std::size_t>(count));
        return wait_for_exit(pid_);
    }

    // Standard error after the filler, once released.
    std::string printed() const { return printed_.substr(std::min(filled_, printed_.size())); }

private:
    std::size_t queued() const {
        int count = 0;
        if (::ioctl(read_end_.get(), FIONREAD, &count) != 0) throw std::runtime_error("cannot query the pipe");
        return static_cast<std::size_t>(count);
    }

    UniqueFd read_end_;
    std::size_t filled_ = 0;
    pid_t pid_ = -1;
    std::string printed_;
};

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Every catchable signal whose default action ends the process (SIGPIPE and SIGXFSZ aside: the
// engine ignores them and fails the write with their texts), the real-time ones by their ends.
std::vector<int> ending_signals() {
    return {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE,   SIGUSR1,  SIGSEGV, SIGUSR2,
            SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR, SIGSYS, SIGRTMIN, SIGRTMAX};
}

std::string signal_name(int signal_number) {
    if (signal_number == SIGRTMIN) return "RTMIN";
    if (signal_number == SIGRTMAX) return "RTMAX";
    return sigabbrev_np(signal_number);
}

// A signal that ends the engine, sent in the middle of a write: no OUTPUT is left, neither
// partial nor whole, and the engine ends with the signal's own status. Written without a name,
// OUTPUT is not there at all until the write is complete and verified.
class EndedWriteTest : public ::testing::TestWithParam<std::tuple<OutputWay, int>> {};

TEST_P(EndedWriteTest, LeavesNoOutputAndEndsWithTheSignal) {
    const auto [way, signal_number] = GetParam();
    test::TempDir dir;
    HeldWrite write(dir, way);
    const Bytes source = test::read_file(dir / "in.mov");
    EXPECT_EQ(std::filesystem::exists(dir / "out.mov"), way == OutputWay::named);
    ::kill(write.pid(), signal_number);
    EXPECT_EQ(wait_for_exit(write.pid()), 128 + signal_number);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"in.mov"});
    EXPECT_EQ(test::read_file(dir / "in.mov"), source);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedWriteTest,
                         ::testing::Combine(::testing::Values(OutputWay::unnamed, OutputWay::named),
                                            ::testing::ValuesIn(ending_signals())),
                         [](const auto& info) {
                             return way_name(std::get<0>(info.param)) + "_" + signal_name(std::get<1>(info.param));
                         });

// No program can catch SIGKILL (nor survive a power loss): only a file that has no name until
// it is complete leaves nothing behind then.
TEST(WriteCommandTest, KilledWriteLeavesNoOutput) {
    test::TempDir dir;
    HeldWrite write(dir);
    ::kill(write.pid(), SIGKILL);
    EXPECT_EQ(wait_for_exit(write.pid()), 128 + SIGKILL);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"in.mov"});
}

// Started immune to hang-ups (nohup): a hang-up neither stops the write nor removes OUTPUT.
TEST(WriteCommandTest, HangUpIgnoredAtStartStaysIgnored) {
    for (const OutputWay way : {OutputWay::unnamed, OutputWay::named}) {
        SCOPED_TRACE(way_name(way));
        test::TempDir dir;
        HeldWrite write(dir, way, SIGHUP);
        ::kill(write.pid(), SIGHUP);
        EXPECT_EQ(write.release_and_wait(), 0);
        EXPECT_EQ(read_movie(dir / "out.mov").start_timecode, std::optional<std::string>("01:00:00:00"));
    }
}

// Runs the write command in a child process as the engine's entry does, its output written the
// given way, and sends the child `signal_number` once the command has printed its success line;
// the exit code, or 128 + the signal.
int write_then_signal(const test::TempDir& dir, OutputWay way, int signal_number) {
    const pid_t pid = ::fork();
    if (pid != 0) return wait_for_exit(pid);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (way == OutputWay::named && !test::refuse_unnamed_files()) ::_exit(2);
    install_interrupt_cleanup();
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> args{"tavrel-engine", "write", (dir / "in.mov").string(), (dir / "out.mov").string(),
                                        "01:00:00:00"};
    if (engine_main(args, out, err) != 0 || out.str().empty()) ::_exit(1);
    ::raise(signal_number);
    ::_exit(0);
}

// Once the command has said it succeeded, OUTPUT is the caller's: a signal that ends the engine
// afterwards leaves it in place.
TEST(WriteCommandTest, SignalAfterTheSuccessLineKeepsOutput) {
    for (const OutputWay way : {OutputWay::unnamed, OutputWay::named}) {
        for (const int signal_number : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(way_name(way) + "_" + signal_name(signal_number));
            test::TempDir dir;
            build_movie().write(dir / "in.mov");
            EXPECT_EQ(write_then_signal(dir, way, signal_number), 128 + signal_number);
            if (!std::filesystem::exists(dir / "out.mov")) {
                ADD_FAILURE() << "OUTPUT removed";
                continue;
            }
            EXPECT_EQ(read_movie(dir / "out.mov").start_timecode, std::optional<std::string>("01:00:00:00"));
        }
    }
}

// The mark of this program's writer, read from the file at `path`; nothing when it has none.
std::optional<OutputMark> mark_of(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.is_open() ? read_output_mark(fd.get()) : std::nullopt;
}

// Asked for by its caller (the desktop program), OUTPUT carries the writer's mark, made during
// this run on this boot, and already while it is written under its name (the other way has no
// name until the end). Written from the command line, it never does: the clearing of hidden
// outputs left behind must never take a user's movie for one.
TEST(WriteCommandTest, OutputCarriesTheWritersMarkOnlyWhenAsked) {
    for (const OutputWay way : {OutputWay::unnamed, OutputWay::named}) {
        for (const bool asked : {true, false}) {
            SCOPED_TRACE(std::string(way_name(way)) + (asked ? ", asked" : ", not asked"));
            test::TempDir dir;
            if (!test::folder_keeps_user_attributes(dir.path()))
                GTEST_SKIP() << "the test folder's file system keeps no user attributes";
            const std::optional<OutputMark> before = output_mark_now();
            ASSERT_TRUE(before);
            const std::vector<std::string> environment =
                asked ? std::vector<std::string>{std::string(kMarkOutputVariable) + "=1"} : std::vector<std::string>{};
            HeldWrite write(dir, way, 0, "/dev/null", environment);
            if (way == OutputWay::named) {
                EXPECT_EQ(mark_of(dir / "out.mov").has_value(), asked);
            }
            ASSERT_EQ(write.release_and_wait(), 0);
            const std::optional<OutputMark> after = output_mark_now();
            const std::optional<OutputMark> mark = mark_of(dir / "out.mov");
            if (!asked) {
                EXPECT_FALSE(mark);
                char names[256];
                EXPECT_LE(::listxattr((dir / "out.mov").c_str(), names, sizeof names), 0);
                continue;
            }
            ASSERT_TRUE(mark);
            EXPECT_EQ(mark->boot_id, before->boot_id);
            EXPECT_GE(mark->monotonic_nanoseconds, before->monotonic_nanoseconds);
            EXPECT_LE(mark->monotonic_nanoseconds, after->monotonic_nanoseconds);
        }
    }
}

// What someone else does at OUTPUT's name while the engine writes, and how the write then ends.
struct NameTakenCase {
    const char* name;
    OutputWay way;
    bool new_file;  // a file of their own is put at the name (after the engine's was moved away)
    const char* message;
    std::vector<std::string> names_left;
};

class NameTakenDuringWriteTest : public ::testing::TestWithParam<NameTakenCase> {};

// The write never reports success for a file that is not at OUTPUT, and never touches a file
// that others put there.
TEST_P(NameTakenDuringWriteTest, FailsAndLeavesTheOtherFileAlone) {
    const NameTakenCase& taken = GetParam();
    test::TempDir dir;
    test::TempDir elsewhere;
    HeldWrite write(dir, taken.way, 0, elsewhere / "out.json");
    if (std::filesystem::exists(dir / "out.mov")) std::filesystem::rename(dir / "out.mov", dir / "aside.mov");
    if (taken.new_file) test::write_file(dir / "out.mov", hex("AA BB"));
    EXPECT_EQ(write.release_and_wait(), 1);
    EXPECT_TRUE(write.printed().ends_with(std::string(taken.message) + "\n")) << write.printed();
    EXPECT_EQ(test::read_file(elsewhere / "out.json"), Bytes{});
    if (taken.new_file) {
        EXPECT_EQ(test::read_file(dir / "out.mov"), hex("AA BB"));
    }
    EXPECT_EQ(names_in(dir.path()), taken.names_left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameTakenDuringWriteTest,
    ::testing::Values(
        NameTakenCase{"NewFileAtTheName", OutputWay::unnamed, true, "File exists (os error 17)", {"in.mov", "out.mov"}},
        NameTakenCase{"OutputMovedAsideForANewFile", OutputWay::named, true, "File exists (os error 17)",
                      {"aside.mov", "in.mov", "out.mov"}},
        NameTakenCase{"OutputMovedAside", OutputWay::named, false, "No such file or directory (os error 2)",
                      {"aside.mov", "in.mov"}}),
    [](const auto& info) { return std::string(info.param.name); });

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
