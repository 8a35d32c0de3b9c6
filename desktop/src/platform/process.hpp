#pragma once
// Child processes started from an argument vector (never through a shell), with
// their standard streams redirected. The engine client's only way to run the engine.
#include "common/result.hpp"
#include "common/unique_fd.hpp"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavrel::desktop::platform {

// Starts argv[0] with these arguments (never through a shell) and this process's standard streams,
// no other descriptor, an empty signal mask and the default SIGPIPE action whatever this process
// has set: threads of the async runtime block every signal, and an ignored SIGPIPE would be
// inherited. search_path looks argv[0] up in PATH. Fails with the OS error text.
Status spawn_program(pid_t& pid, const std::vector<std::string>& argv, bool search_path);

struct CapturedRun {
    int exit_code = -1;  // a child ended by a signal reads as 128 + signal number
    std::string out;
    std::string err;
};

// Children of the engine client: argv[0] (a path, not searched) is started without copying this
// process, with exactly the three standard streams, and ends when the thread that started it ends.

// Runs argv[0] with stdin from /dev/null, stdout and stderr each on a pipe, both drained
// together until the child closes them, then waits. No time limit. Returns the
// operating-system error text when it cannot start or wait.
Result<CapturedRun> run_captured(const std::vector<std::string>& argv);

// A started child whose stdin is inherited, stdout goes to /dev/null and stderr
// comes back on a pipe. The destructor kills and reaps a child not yet waited for,
// so no child outlives its owner.
class ChildProcess {
public:
    // `extra_environment` ("NAME=value") is added to this process's environment for the child.
    static Result<ChildProcess> start_with_stderr_pipe(const std::vector<std::string>& argv,
                                                       const std::vector<std::string>& extra_environment = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // The read end of the child's stderr; the caller owns it from here on (-1 after).
    int take_stderr();

    // Waits until the child ends, at most `limit`: true and the exit code once it has ended.
    // On failure the operating-system error text is returned.
    Result<bool> wait_exit(int& exit_code, std::chrono::milliseconds limit);
    // Sends SIGKILL unless already reaped; the outcome is ignored.
    void kill();
    // Blocks until the child has ended; returns its exit code (or -1 when the wait fails).
    int wait();

private:
    ChildProcess(pid_t pid, UniqueFd pidfd, UniqueFd stderr_fd)
        : pid_(pid), pidfd_(std::move(pidfd)), stderr_fd_(std::move(stderr_fd)) {}
    pid_t pid_ = -1;
    UniqueFd pidfd_;  // readable once the child has ended; closed when none could be had
    UniqueFd stderr_fd_;
    bool reaped_ = false;
    int exit_code_ = -1;
};

}  // namespace tavrel::desktop::platform
