// Linux platform layer: starting helper programs and file URIs; page text of file names.
#include "platform/launch.hpp"
#include "platform/process.hpp"
#include "platform/standard_streams.hpp"
#include "movie_fixtures.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <future>
#include <pthread.h>
#include <thread>

#include <gtest/gtest.h>

namespace tavrel::desktop {
namespace {

// Starts a program and waits for the exit report of its reaper.
std::optional<bool> run_detached(const std::vector<std::string>& argv) {
    auto exited = std::make_shared<std::promise<bool>>();
    auto result = exited->get_future();
    const Status started = platform::start_detached(argv, [exited](bool succeeded) { exited->set_value(succeeded); });
    if (!started) return std::nullopt;
    EXPECT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return result.get();
}

TEST(StartDetached, ReportsExitAndStartFailures) {
    EXPECT_EQ(run_detached({"true"}), true);
    EXPECT_EQ(run_detached({"false"}), false);
    const Status missing = platform::start_detached({"tavrel-no-such-program"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(StartDetached, ArgumentsReachTheProgramUntouched) {
    // No shell in between: the quote, semicolon and blank arrive as one argument.
    EXPECT_EQ(run_detached({"test", "a b'; false", "=", "a b'; false"}), true);
    EXPECT_EQ(run_detached({"test", "", "=", ""}), true);
}

TEST(StartDetached, ChildDoesNotInheritBlockedSignals) {
    // Worker threads of the async runtime block all signals; a child started there must still die
    // from SIGTERM.
    std::optional<bool> outcome;
    std::thread blocked([&] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        outcome = run_detached({"sh", "-c", "kill -TERM $$; exit 0"});
    });
    blocked.join();
    EXPECT_EQ(outcome, false);
}

TEST(StartDetached, ChildDoesNotInheritAnIgnoredSigpipe) {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    const std::optional<bool> outcome = run_detached({"sh", "-c", "kill -PIPE $$; exit 0"});
    sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(outcome, false);
}

TEST(FileUri, PercentEncodesAllButUnreservedAndSlash) {
    EXPECT_EQ(platform::file_uri("/srv/a-b_c.~/x.mov"), "file:///srv/a-b_c.~/x.mov");
    EXPECT_EQ(platform::file_uri("/m/a b'\"[]%#?\\,\xC3\xA9.mov"),
              "file:///m/a%20b%27%22%5B%5D%25%23%3F%5C%2C%C3%A9.mov");
}

TEST(ChildProcess, EndsWhenItsParentIsKilled) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t middle = ::fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        // A stand-in for a desktop that crashes while its engine runs.
        auto child = platform::ChildProcess::start_with_stderr_pipe({"/bin/sleep", "60"});
        const pid_t pid = child ? child.value().pid() : -1;
        (void)!::write(ends[1], &pid, sizeof pid);
        ::pause();
        ::_exit(0);
    }
    ::close(ends[1]);
    pid_t engine = -1;
    ASSERT_EQ(::read(ends[0], &engine, sizeof engine), static_cast<ssize_t>(sizeof engine));
    ::close(ends[0]);
    ASSERT_GT(engine, 0);
    EXPECT_FALSE(test::process_ended(engine));
    ::kill(middle, SIGKILL);
    int status = 0;
    ::waitpid(middle, &status, 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!test::process_ended(engine) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(test::process_ended(engine));
}

// A descriptor this process holds without close-on-exec, as libraries of the toolkit keep
// /dev/urandom ones: no child may inherit it.
class DescriptorWithoutCloseOnExec : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(leaked_.is_open()); }
    int number() const { return leaked_.get(); }

private:
    UniqueFd leaked_{::open("/dev/null", O_RDONLY)};
};

// The descriptors of the shell that runs this, one number a line; `ls` runs in a child of its own.
constexpr const char* kListShellDescriptors = "ls /proc/$$/fd";

std::string read_to_end(int fd) {
    const UniqueFd owned(fd);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(owned.get(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

TEST_F(DescriptorWithoutCloseOnExec, ProbedEngineHasOnlyItsThreeStandardStreams) {
    auto run = platform::run_captured({"/bin/sh", "-c", kListShellDescriptors});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run.value().out, "0\n1\n2\n") << "this process kept descriptor " << number();
}

TEST_F(DescriptorWithoutCloseOnExec, WritingEngineHasOnlyItsThreeStandardStreams) {
    auto started = platform::ChildProcess::start_with_stderr_pipe(
        {"/bin/sh", "-c", std::string("exec >&2; ") + kListShellDescriptors});
    ASSERT_TRUE(started) << started.error();
    platform::ChildProcess child = std::move(started).value();
    const std::string listed = read_to_end(child.take_stderr());
    EXPECT_EQ(child.wait(), 0);
    // Standard input is this process's own, when it has one.
    const std::string expected = ::fcntl(0, F_GETFD) >= 0 ? "0\n1\n2\n" : "1\n2\n";
    EXPECT_EQ(listed, expected) << "this process kept descriptor " << number();
}

TEST_F(DescriptorWithoutCloseOnExec, ProgramsStartedForTheUserDoNotInheritIt) {
    EXPECT_EQ(run_detached({"sh", "-c", "[ ! -e /proc/$$/fd/" + std::to_string(number()) + " ]"}), true);
}

// What a child's status pipe carries when this process started as the program may be started,
// with descriptors 0-2 closed; the start is done in a child of this test.
std::string status_text_without_standard_streams(const std::string& script) {
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        for (int stream = 0; stream <= 2; ++stream) ::close(stream);
        platform::open_closed_standard_streams();
        auto started = platform::ChildProcess::start_with_stderr_pipe({"/bin/sh", "-c", script});
        const std::string text = started ? read_to_end(started.value().take_stderr()) : started.error();
        (void)!::write(ends[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    const std::string text = read_to_end(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

TEST(ChildProcess, StatusLinesArriveWhenTheProgramStartedWithoutStandardStreams) {
    EXPECT_EQ(status_text_without_standard_streams("echo 'Unsupported frame rate' >&2"), "Unsupported frame rate\n");
}

TEST(ChildProcess, StartFailureGivesTheSystemText) {
    auto started = platform::ChildProcess::start_with_stderr_pipe({"/nonexistent/tavrel-engine", "probe"});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tavrel::desktop
