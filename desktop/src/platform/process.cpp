#include "platform/process.hpp"

#include "common/os_error.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrel::desktop::platform {

namespace {

// Pipes are close-on-exec so that children started by other threads never hold
// our write ends open (which would keep a reader from seeing the end of the stream).
Status make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return error(os_error_text(errno));
    read_end = UniqueFd(ends[0]);
    write_end = UniqueFd(ends[1]);
    return success();
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

Status wait_for(pid_t pid, int& status) {
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return error(os_error_text(errno));
    }
    return success();
}

// The argument vector exec and posix_spawn take; points into `argv`, which must outlive it.
std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
    std::vector<char*> raw;
    raw.reserve(argv.size() + 1);
    for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    return raw;
}

// One standard stream of an engine child: `target` becomes a copy of `from`.
struct Redirect {
    int target;
    int from;
};

// All an engine child needs between vfork and exec. The child shares this process's memory until
// it execs, so everything is prepared here and it only reads it.
struct ChildStart {
    char* const* argv;
    char* const* envp;
    const Redirect* redirects;
    std::size_t redirect_count;
    pid_t parent;
    int report_fd;  // close-on-exec write end: the errno of a failed start, nothing when the exec succeeds
};

// The descriptor that the child keeps for its report until the exec closes it.
constexpr int kChildReportFd = 3;

[[noreturn]] __attribute__((no_sanitize("address", "undefined"))) void fail_child_start(int report_fd) {
    const int failed = errno;
    (void)!::write(report_fd, &failed, sizeof failed);
    ::_exit(127);
}

// The child's side, up to the exec: only async-signal-safe calls, and nothing that a sanitizer
// instruments, since the desktop's memory is still its own. Caught signals go back to their
// default (a handler of the desktop must never run here); SIGPIPE too, and the signal mask is
// emptied, whatever the starting thread had. The death signal ends the engine with the thread that
// waits for it; a parent that is gone by the time it is armed ends the child at once. Then the
// child keeps the three standard streams and its report, which closes on exec, and nothing else:
// libraries of the desktop hold descriptors without close-on-exec. Never inlined, so that the
// child's frames lie below the one the suspended parent returns through.
[[noreturn, gnu::noinline]] __attribute__((no_sanitize("address", "undefined"))) void become_child(
    const ChildStart& start) {
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_DFL) continue;
        if (current.sa_handler == SIG_IGN && signal != SIGPIPE) continue;
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        ::sigaction(signal, &defaults, nullptr);
    }
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0 || ::getppid() != start.parent) ::_exit(127);
    for (std::size_t k = 0; k < start.redirect_count; ++k) {
        const Redirect& stream = start.redirects[k];
        const int done = stream.from == stream.target ? ::fcntl(stream.from, F_SETFD, 0)
                                                       : ::dup2(stream.from, stream.target);
        if (done < 0) fail_child_start(start.report_fd);
    }
    if (start.report_fd != kChildReportFd && ::dup3(start.report_fd, kChildReportFd, O_CLOEXEC) < 0)
        fail_child_start(start.report_fd);
    ::closefrom(kChildReportFd + 1);
    ::execve(start.argv[0], start.argv, start.envp);
    fail_child_start(kChildReportFd);
}

// vfork, not fork: the desktop's address space is large (WebKit) and copying its page tables
// would cost more than the engine's whole run. The child never returns from here.
pid_t vfork_child(const ChildStart& start) {
    const pid_t pid = ::vfork();
    if (pid == 0) become_child(start);
    return pid;
}

// Starts the engine with these standard streams so that it gets SIGTERM when the thread that
// started it ends (with the program, for the engine's callers wait for it on that thread), and
// removes its unfinished output. Returns the child's pid and, where the kernel has them, a pidfd
// that becomes readable when it ends. Fails with the OS error text of the start.
Status spawn_dying_with_parent(pid_t& pid, UniqueFd& pidfd, const std::vector<std::string>& argv,
                               const std::vector<Redirect>& redirects, const std::vector<std::string>& extra_environment) {
    if (argv.empty()) return error(os_error_text(EINVAL));
    std::vector<char*> raw = argv_pointers(argv);
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
    for (const std::string& variable : extra_environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    UniqueFd report_read, report_write;
    if (Status piped = make_pipe(report_read, report_write); !piped) return error(piped.error());
    const ChildStart start{raw.data(), envp.data(), redirects.data(), redirects.size(), ::getpid(), report_write.get()};
    // No handler of ours may run in the child before its signals are back to their defaults.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid = vfork_child(start);
    const int vfork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) return error(os_error_text(vfork_error));
    // Where vfork is only a fork (under some sanitizers), the child may still be on its way to the exec.
    report_write.reset();
    int failed = 0;
    ssize_t got;
    do {
        got = ::read(report_read.get(), &failed, sizeof failed);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failed)) {
        int status = 0;
        (void)wait_for(pid, status);
        return error(os_error_text(failed));
    }
    pidfd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    return success();
}

// /dev/null for a standard stream of a child; close-on-exec like every descriptor of ours.
Status open_null(UniqueFd& fd, int flags) {
    fd = UniqueFd(::open("/dev/null", flags | O_CLOEXEC));
    if (!fd.is_open()) return error(os_error_text(errno));
    return success();
}

}  // namespace

Status spawn_program(pid_t& pid, const std::vector<std::string>& argv, bool search_path) {
    if (argv.empty()) return error(os_error_text(EINVAL));
    std::vector<char*> raw = argv_pointers(argv);

    posix_spawnattr_t attributes;
    if (int failed = ::posix_spawnattr_init(&attributes)) return error(os_error_text(failed));
    posix_spawn_file_actions_t actions;
    if (int failed = ::posix_spawn_file_actions_init(&actions)) {
        ::posix_spawnattr_destroy(&attributes);
        return error(os_error_text(failed));
    }
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes, &empty);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Libraries of the desktop keep descriptors without close-on-exec; none of them is the child's business.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const auto start = search_path ? ::posix_spawnp : ::posix_spawn;
    int failed = start(&pid, raw[0], &actions, &attributes, raw.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (failed != 0) return error(os_error_text(failed));
    return success();
}

Result<CapturedRun> run_captured(const std::vector<std::string>& argv) {
    UniqueFd out_read, out_write, err_read, err_write;
    if (Status piped = make_pipe(out_read, out_write); !piped) return error(piped.error());
    if (Status piped = make_pipe(err_read, err_write); !piped) return error(piped.error());

    UniqueFd null_input;
    if (Status opened = open_null(null_input, O_RDONLY); !opened) return error(opened.error());

    pid_t pid = -1;
    UniqueFd pidfd;
    const std::vector<Redirect> streams{{0, null_input.get()}, {1, out_write.get()}, {2, err_write.get()}};
    if (Status started = spawn_dying_with_parent(pid, pidfd, argv, streams, {}); !started) return error(started.error());
    null_input.reset();
    out_write.reset();
    err_write.reset();

    CapturedRun run;
    pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_streams = 2;
    int read_error = 0;
    char buffer[65536];
    while (open_streams > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            read_error = errno;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n < 0 && read_error == 0) read_error = errno;
            fds[k].fd = -1;
            --open_streams;
        }
    }
    out_read.reset();
    err_read.reset();

    int status = 0;
    if (Status waited = wait_for(pid, status); !waited) return error(waited.error());
    if (read_error != 0) return error(os_error_text(read_error));
    run.exit_code = exit_code_of(status);
    return run;
}

Result<ChildProcess> ChildProcess::start_with_stderr_pipe(const std::vector<std::string>& argv,
                                                          const std::vector<std::string>& extra_environment) {
    UniqueFd err_read, err_write;
    if (Status piped = make_pipe(err_read, err_write); !piped) return error(piped.error());

    UniqueFd null_output;
    if (Status opened = open_null(null_output, O_WRONLY); !opened) return error(opened.error());

    pid_t pid = -1;
    UniqueFd pidfd;
    const std::vector<Redirect> streams{{1, null_output.get()}, {2, err_write.get()}};
    if (Status started = spawn_dying_with_parent(pid, pidfd, argv, streams, extra_environment); !started) return error(started.error());
    return ChildProcess(pid, std::move(pidfd), std::move(err_read));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      pidfd_(std::move(other.pidfd_)),
      stderr_fd_(std::move(other.stderr_fd_)),
      reaped_(other.reaped_),
      exit_code_(other.exit_code_) {
    other.pid_ = -1;
    other.reaped_ = true;
}

ChildProcess::~ChildProcess() {
    stderr_fd_.reset();
    if (pid_ > 0 && !reaped_) {
        kill();
        wait();
    }
}

int ChildProcess::take_stderr() { return stderr_fd_.release(); }

Result<bool> ChildProcess::wait_exit(int& exit_code, std::chrono::milliseconds limit) {
    if (reaped_) {
        exit_code = exit_code_;
        return true;
    }
    // Without a pidfd (an old kernel) the poll only waits out the limit.
    pollfd ended{pidfd_.get(), POLLIN, 0};
    if (::poll(&ended, 1, static_cast<int>(limit.count())) < 0 && errno != EINTR) return error(os_error_text(errno));
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done < 0) return error(os_error_text(errno));
    if (done == 0) return false;
    reaped_ = true;
    exit_code = exit_code_ = exit_code_of(status);
    return true;
}

void ChildProcess::kill() {
    // An unreaped child keeps its pid, so this can never hit another process.
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
    if (pid_ <= 0) return -1;
    if (reaped_) return exit_code_;
    int status = 0;
    if (!wait_for(pid_, status)) return -1;
    reaped_ = true;
    return exit_code_ = exit_code_of(status);
}

}  // namespace tavrel::desktop::platform
