#pragma once
// Child processes started from an argument vector (never through a shell), with
// their standard streams redirected. The engine client's only way to run the engine.
#include "platform/os_error.hpp"

#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace tavrel::desktop::platform {

struct CapturedRun {
    int exit_code = -1;  // a child ended by a signal reads as 128 + signal number
    std::string out;
    std::string err;
};

// Runs argv[0] (a path, not searched) with stdin from /dev/null, stdout and stderr
// each on a pipe, both drained together until the child closes them, then waits.
// No time limit. Returns the operating-system error text when it cannot start or wait.
std::variant<CapturedRun, std::string> run_captured(const std::vector<std::string>& argv);

// A started child whose stdin is inherited, stdout goes to /dev/null and stderr
// comes back on a pipe. The destructor kills and reaps a child not yet waited for,
// so no child outlives its owner.
class ChildProcess {
public:
    static std::variant<ChildProcess, std::string> start_with_stderr_pipe(const std::vector<std::string>& argv);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // The read end of the child's stderr; the caller owns it from here on (-1 after).
    int take_stderr();

    // Without waiting: true and the exit code once the child has ended. On failure
    // the operating-system error text is returned.
    std::variant<bool, std::string> poll_exit(int& exit_code);
    // Sends SIGKILL unless already reaped; the outcome is ignored.
    void kill();
    // Blocks until the child has ended; returns its exit code (or -1 when the wait fails).
    int wait();

private:
    ChildProcess(pid_t pid, int stderr_fd) : pid_(pid), stderr_fd_(stderr_fd) {}
    pid_t pid_ = -1;
    int stderr_fd_ = -1;
    bool reaped_ = false;
    int exit_code_ = -1;
};

}  // namespace tavrel::desktop::platform
