#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrel::desktop::platform {

namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Fd& operator=(Fd&& other) noexcept {
        reset();
        fd = other.fd;
        other.fd = -1;
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int release() {
        int value = fd;
        fd = -1;
        return value;
    }
};

// Pipes are close-on-exec so that children started by other threads never hold
// our write ends open (which would keep a reader from seeing the end of the stream).
int make_pipe(Fd& read_end, Fd& write_end) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
    read_end = Fd(ends[0]);
    write_end = Fd(ends[1]);
    return 0;
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// posix_spawn with a default signal mask and SIGPIPE reset, so the child starts
// clean whatever this process does with its signals. Returns 0 or an errno value.
int spawn(pid_t& pid, const std::vector<std::string>& argv, posix_spawn_file_actions_t& actions) {
    if (argv.empty()) return EINVAL;
    std::vector<char*> raw;
    raw.reserve(argv.size() + 1);
    for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);

    posix_spawnattr_t attributes;
    if (int failed = ::posix_spawnattr_init(&attributes)) return failed;
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes, &empty);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int failed = ::posix_spawn(&pid, raw[0], &actions, &attributes, raw.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    return failed;
}

class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t& get() { return actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

int wait_for(pid_t pid, int& status) {
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace

std::variant<CapturedRun, std::string> run_captured(const std::vector<std::string>& argv) {
    Fd out_read, out_write, err_read, err_write;
    if (int failed = make_pipe(out_read, out_write)) return os_error_text(failed);
    if (int failed = make_pipe(err_read, err_write)) return os_error_text(failed);

    FileActions actions;
    ::posix_spawn_file_actions_addopen(&actions.get(), 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions.get(), out_write.fd, 1);
    ::posix_spawn_file_actions_adddup2(&actions.get(), err_write.fd, 2);
    pid_t pid = -1;
    if (int failed = spawn(pid, argv, actions.get())) return os_error_text(failed);
    out_write.reset();
    err_write.reset();

    CapturedRun run;
    pollfd fds[2] = {{out_read.fd, POLLIN, 0}, {err_read.fd, POLLIN, 0}};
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
    if (int failed = wait_for(pid, status)) return os_error_text(failed);
    if (read_error != 0) return os_error_text(read_error);
    run.exit_code = exit_code_of(status);
    return run;
}

std::variant<ChildProcess, std::string> ChildProcess::start_with_stderr_pipe(const std::vector<std::string>& argv) {
    Fd err_read, err_write;
    if (int failed = make_pipe(err_read, err_write)) return os_error_text(failed);

    FileActions actions;
    ::posix_spawn_file_actions_addopen(&actions.get(), 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions.get(), err_write.fd, 2);
    pid_t pid = -1;
    if (int failed = spawn(pid, argv, actions.get())) return os_error_text(failed);
    err_write.reset();
    return ChildProcess(pid, err_read.release());
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), stderr_fd_(other.stderr_fd_), reaped_(other.reaped_), exit_code_(other.exit_code_) {
    other.pid_ = -1;
    other.stderr_fd_ = -1;
    other.reaped_ = true;
}

ChildProcess::~ChildProcess() {
    if (stderr_fd_ >= 0) ::close(stderr_fd_);
    if (pid_ > 0 && !reaped_) {
        kill();
        wait();
    }
}

int ChildProcess::take_stderr() {
    const int fd = stderr_fd_;
    stderr_fd_ = -1;
    return fd;
}

std::variant<bool, std::string> ChildProcess::poll_exit(int& exit_code) {
    if (reaped_) {
        exit_code = exit_code_;
        return true;
    }
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done < 0) return os_error_text(errno);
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
    if (wait_for(pid_, status) != 0) return -1;
    reaped_ = true;
    return exit_code_ = exit_code_of(status);
}

}  // namespace tavrel::desktop::platform
