// Clearing a folder of the hidden outputs that programs left behind when they ended before they
// could publish or remove them, without touching one that a live program still owns.
#include "core/orphaned_outputs.hpp"
#include "movie_fixtures.hpp"
#include "test_shell.hpp"

#include "common/unique_fd.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace tavrel::desktop::test {
namespace {

namespace fs = std::filesystem;

// Starts a program; its pid. `held`, if open, becomes its descriptor 3 (with any lock on it).
pid_t start(const std::vector<std::string>& args, int held = -1) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (held >= 0) ::posix_spawn_file_actions_adddup2(&actions, held, 3);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

std::string now_in_nanoseconds() {
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
}

class OrphanedOutputs : public testing::Test {
protected:
    TempDir folder;
    std::vector<pid_t> to_end;

    ~OrphanedOutputs() override {
        for (const pid_t pid : to_end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // The pid of a process that ran and has ended (reaped, or left a zombie when `reaped` is false).
    pid_t ended_process(bool reaped = true) {
        const pid_t pid = start({"true"});
        if (reaped) {
            ::waitpid(pid, nullptr, 0);
        } else {
            to_end.push_back(pid);
            EXPECT_TRUE(wait_until([&] { return process_ended(pid); }, std::chrono::seconds(10)));
        }
        return pid;
    }

    // A hidden output name made by `pid` at `time`.
    static std::string hidden(pid_t pid, const std::string& time, int counter, const std::string& ext = "mov") {
        return ".tavrel-" + std::to_string(pid) + "-" + time + "-" + std::to_string(counter) + "." + ext;
    }

    // Puts a lock on the file that a live process other than this one holds until the test ends.
    void hold_in_another_process(const fs::path& path) {
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(fd.get(), LOCK_SH), 0);
        to_end.push_back(start({"sleep", "60"}, fd.get()));
    }
};

TEST_F(OrphanedOutputs, RemovesOnlyThoseWhoseOwnerIsGone) {
    if (!folder_on_local_file_system(folder.path())) GTEST_SKIP() << "left alone where other machines may write";
    const std::string now = now_in_nanoseconds();
    const pid_t gone = ended_process();
    const pid_t zombie = ended_process(false);
    const pid_t self = ::getpid();

    const std::vector<std::string> removed{
        hidden(gone, now, 0),
        hidden(gone, now, 1, ""),  // a source without an extension
        hidden(zombie, now, 2),    // ended, not yet reaped by its parent
        hidden(self, "100", 3),    // made by an earlier process with this pid: this one started later
    };
    const std::vector<std::string> kept{
        hidden(self, now, 4),  // its owner runs: between two of its steps it holds no lock
        hidden(gone, now, 5),  // held by another live process
        "clip.mov.tavrel-backup-" + std::to_string(gone) + "-" + now + "-6",
        hidden(gone, now, 7) + ".tavrel-backup-" + std::to_string(gone) + "-" + now + "-8",
        ".tavrel-backup-" + std::to_string(gone) + "-" + now + "-9.mov",
        ".tavrel-" + std::to_string(gone) + "-" + now + ".mov",
        ".tavrel-x-" + now + "-10.mov",
        "clip.mov",
    };
    for (const std::string& name : removed) write_text(folder / name, "movie");
    for (const std::string& name : kept) write_text(folder / name, "movie");
    hold_in_another_process(folder / hidden(gone, now, 5));
    // Not regular files: a folder, and a link to a file (which stays too).
    const std::string folder_name = hidden(gone, now, 11);
    const std::string link_name = hidden(gone, now, 12);
    fs::create_directory(folder / folder_name);
    fs::create_symlink(folder / "clip.mov", folder / link_name);

    remove_orphaned_outputs(folder.path());

    std::vector<std::string> expected = kept;
    expected.push_back(folder_name);
    expected.push_back(link_name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(folder.path()), expected);
}

}  // namespace
}  // namespace tavrel::desktop::test
