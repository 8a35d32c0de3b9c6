#include "platform/process.hpp"

#include "common/os_error.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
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

// One standard stream of an engine child: a descriptor of ours, or a file opened for it.
struct Redirect {
    int target;
    int from_fd;       // -1: open `path` instead
    const char* path;
    int flags;
};

// Starts the engine so that it gets SIGTERM when the thread that started it ends (with the
// program, for the engine's callers wait for it on that thread), and removes its unfinished
// output. The parent is checked after the request, in case it died before it. Fails with the
// OS error text of the start, as posix_spawn would.
Status spawn_dying_with_parent(pid_t& pid, const std::vector<std::string>& argv, const std::vector<Redirect>& redirects) {
    if (argv.empty()) return error(os_error_text(EINVAL));
    std::vector<char*> raw = argv_pointers(argv);
    UniqueFd report_read, report_write;
    if (Status piped = make_pipe(report_read, report_write); !piped) return error(piped.error());
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid < 0) return error(os_error_text(errno));
    if (pid == 0) {
        // Only async-signal-safe calls from here to the exec.
        sigset_t empty;
        sigemptyset(&empty);
        ::sigprocmask(SIG_SETMASK, &empty, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
        for (const Redirect& r : redirects) {
            const int fd = r.from_fd >= 0 ? r.from_fd : ::open(r.path, r.flags);
            if (fd < 0 || ::dup2(fd, r.target) < 0) ::_exit(127);
            if (fd == r.target) ::fcntl(fd, F_SETFD, 0);
        }
        ::execv(raw[0], raw.data());
        const int failed = errno;
        (void)!::write(report_write.get(), &failed, sizeof failed);
        ::_exit(127);
    }
    report_write.reset();
    int failed = 0;
    ssize_t got;
    do {
        got = ::read(report_read.get(), &failed, sizeof failed);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof failed)) return success();
    int status = 0;
    (void)wait_for(pid, status);
    return error(os_error_text(failed));
}

}  // namespace

Status spawn_program(pid_t& pid, const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions,
                     bool search_path) {
    if (argv.empty()) return error(os_error_text(EINVAL));
    std::vector<char*> raw = argv_pointers(argv);

    posix_spawnattr_t attributes;
    if (int failed = ::posix_spawnattr_init(&attributes)) return error(os_error_text(failed));
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes, &empty);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const auto start = search_path ? ::posix_spawnp : ::posix_spawn;
    int failed = start(&pid, raw[0], actions, &attributes, raw.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (failed != 0) return error(os_error_text(failed));
    return success();
}

Result<CapturedRun> run_captured(const std::vector<std::string>& argv) {
    UniqueFd out_read, out_write, err_read, err_write;
    if (Status piped = make_pipe(out_read, out_write); !piped) return error(piped.error());
    if (Status piped = make_pipe(err_read, err_write); !piped) return error(piped.error());

    pid_t pid = -1;
    const std::vector<Redirect> streams{
        {0, -1, "/dev/null", O_RDONLY}, {1, out_write.get(), nullptr, 0}, {2, err_write.get(), nullptr, 0}};
    if (Status started = spawn_dying_with_parent(pid, argv, streams); !started) return error(started.error());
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

Result<ChildProcess> ChildProcess::start_with_stderr_pipe(const std::vector<std::string>& argv) {
    UniqueFd err_read, err_write;
    if (Status piped = make_pipe(err_read, err_write); !piped) return error(piped.error());

    pid_t pid = -1;
    const std::vector<Redirect> streams{{1, -1, "/dev/null", O_WRONLY}, {2, err_write.get(), nullptr, 0}};
    if (Status started = spawn_dying_with_parent(pid, argv, streams); !started) return error(started.error());
    err_write.reset();
    return ChildProcess(pid, std::move(err_read));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), stderr_fd_(std::move(other.stderr_fd_)), reaped_(other.reaped_), exit_code_(other.exit_code_) {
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

Result<bool> ChildProcess::poll_exit(int& exit_code) {
    if (reaped_) {
        exit_code = exit_code_;
        return true;
    }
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
