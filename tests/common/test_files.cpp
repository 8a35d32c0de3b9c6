/*
 * Gives tests scratch folders that delete themselves, whole-file reads and writes, and child
 * processes whose output is collected in memory. run_engine puts the path from engine_path in
 * front of its arguments and passes the list to run_process, which drains both output pipes to
 * their end before it reaps the child. A child that cannot be started raises an exception, while
 * one that fails is reported through exit_code.
 */
#include "test_files.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

extern char** environ;

namespace tavrel::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and pattern holds the
    // real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken permissions away from the folder, and without them its entries could
    // not be deleted. The error_code overloads keep failures from throwing out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool folder_keeps_user_attributes(const std::filesystem::path& folder) {
    const std::filesystem::path probe = folder / ".user-attribute-probe";
    write_file(probe, {});
    // Only a real attempt on a file in this folder tells, as support depends on the file system.
    const bool kept = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    std::filesystem::remove(probe);
    return kept;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ProcessResult run_process(const std::vector<std::string>& argv) {
    int out_pipe[2], err_pipe[2];
    // The child keeps only the copies made by dup2 as 1 and 2, which do not inherit the
    // close-on-exec flag.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    std::vector<char*> raw;
    for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    // The parent's write ends must be closed after the start, or the reads below would never see
    // end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }

    ProcessResult result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[65536];
    // Both pipes are drained together: a child blocked on one full pipe would otherwise never
    // finish the other.
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) continue;
        for (int k = 0; k < 2; ++k) {
            // Hang-up also sets revents, and the read then returns what is left or 0. A descriptor
            // of -1 is skipped by poll.
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by SIGTERM (15) gives 143.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::filesystem::path engine_path() {
    if (const char* path = std::getenv("TAVREL_ENGINE")) return path;
    // Run directly from the build tree: the test binary sits one folder below bin/.
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "tavrel-engine";
}

ProcessResult run_engine(const std::vector<std::string>& args) {
    std::vector<std::string> argv{engine_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv);
}

}  // namespace tavrel::test
