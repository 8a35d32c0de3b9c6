// Clearing a folder of the hidden outputs that programs left behind when they ended before they
// could publish or remove them: only what is certainly an abandoned output of this program goes,
// never a file that a live program still owns, a user's file or an imported movie.
#include "core/orphaned_outputs.hpp"
#include "movie_fixtures.hpp"
#include "test_shell.hpp"

#include "common/output_mark.hpp"
#include "common/unique_fd.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace tavrel::desktop::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrel::test::folder_keeps_user_attributes;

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

// The writer's mark: made now on this boot, or in a boot that has ended.
std::string mark_made_now() { return output_mark_text(*output_mark_now()); }
const std::string kMarkOfAnEndedBoot = "00000000-0000-0000-0000-000000000000 1";

void set_mark(const fs::path& path, const std::string& text) {
    if (::setxattr(path.c_str(), kOutputMarkAttribute, text.data(), text.size(), 0) != 0)
        throw std::runtime_error("cannot mark " + path.string());
}

// The clearing's clock now, or moved on by `later` (the monotonic and the real-time clock alike,
// or the real-time clock alone as a clock step would).
ClearingTime clearing_time(std::chrono::nanoseconds later = 0ns, bool real_time_only = false) {
    ClearingTime time = *clearing_time_now();
    time.unix_nanoseconds += later.count();
    if (!real_time_only) time.boot.monotonic_nanoseconds += static_cast<std::uint64_t>(later.count());
    return time;
}
constexpr std::chrono::nanoseconds kDayAndAnHour = 25h;

// Names of entries in `folder` opened (not merely looked at) while `action` ran.
std::set<std::string> names_opened_during(const fs::path& folder, const std::function<void()>& action) {
    const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!watch.is_open() || ::inotify_add_watch(watch.get(), folder.c_str(), IN_OPEN) < 0)
        throw std::runtime_error("cannot watch " + folder.string());
    action();
    std::set<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t count; (count = ::read(watch.get(), buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0) names.insert(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return names;
}

class OrphanedOutputs : public testing::Test {
protected:
    TempDir folder;
    std::vector<pid_t> to_end;

    void SetUp() override {
        if (!folder_on_local_file_system(folder.path())) GTEST_SKIP() << "left alone where other machines may write";
        if (!folder_keeps_user_attributes(folder.path()))
            GTEST_SKIP() << "the test folder's file system keeps no user attributes, so nothing carries the mark";
    }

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

// Marked outputs of an ended boot, judged a day later: the name and the owner decide.
TEST_F(OrphanedOutputs, RemovesOnlyThoseWhoseOwnerIsGone) {
    const std::string now = now_in_nanoseconds();
    const pid_t gone = ended_process();
    const pid_t zombie = ended_process(false);
    const pid_t self = ::getpid();

    const std::vector<std::string> removed{
        hidden(gone, now, 0),
        hidden(gone, now, 1, "MP4"),  // the source's extension in any letter case
        hidden(gone, now, 2, "m4v"),
        hidden(zombie, now, 3),  // ended, not yet reaped by its parent
        hidden(self, "100", 4),  // made by an earlier process with this pid: this one started later
    };
    const std::vector<std::string> kept{
        hidden(self, now, 5),  // its owner runs: between two of its steps it holds no lock
        hidden(gone, now, 6),  // held by another live process
        hidden(gone, now, 7, ""),     // no extension: the program writes none such
        hidden(gone, now, 8, "txt"),  // nor this one
        "clip.mov.tavrel-backup-" + std::to_string(gone) + "-" + now + "-9",
        hidden(gone, now, 10) + ".tavrel-backup-" + std::to_string(gone) + "-" + now + "-11",
        ".tavrel-backup-" + std::to_string(gone) + "-" + now + "-12.mov",
        ".tavrel-" + std::to_string(gone) + "-" + now + ".mov",
        ".tavrel-x-" + now + "-13.mov",
        "clip.mov",
    };
    for (const std::string& name : removed) write_text(folder / name, "movie");
    for (const std::string& name : kept) write_text(folder / name, "movie");
    for (const std::string& name : removed) set_mark(folder / name, kMarkOfAnEndedBoot);
    for (const std::string& name : kept) set_mark(folder / name, kMarkOfAnEndedBoot);
    hold_in_another_process(folder / hidden(gone, now, 6));

    remove_orphaned_outputs(folder.path(), {}, clearing_time(kDayAndAnHour));

    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(folder.path()), expected);
}

// How a hidden movie of a gone owner is marked, when it is judged, and whether it was imported.
enum class Mark { none, malformed, made_now, of_an_ended_boot, from_the_future };
enum class Judged { now, a_day_later, after_a_real_time_step };
enum class Imported { no, by_its_path, under_another_name };

struct LeftoverCase {
    const char* label;
    Mark mark;
    Judged judged;
    Imported imported;
    bool removed;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.label; }

class LeftoverOutput : public OrphanedOutputs, public testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverOutput, IsRemovedOnlyWhenCertainlyAnAbandonedOutput) {
    const LeftoverCase& c = GetParam();
    const fs::path output = folder / hidden(ended_process(), now_in_nanoseconds(), 0);
    write_text(output, "movie");
    switch (c.mark) {
        case Mark::none: break;
        case Mark::malformed: set_mark(output, "a user's own note"); break;
        case Mark::made_now: set_mark(output, mark_made_now()); break;
        case Mark::of_an_ended_boot: set_mark(output, kMarkOfAnEndedBoot); break;
        case Mark::from_the_future: {
            OutputMark ahead = *output_mark_now();
            ahead.monotonic_nanoseconds += std::chrono::nanoseconds(26h).count();
            set_mark(output, output_mark_text(ahead));
            break;
        }
    }
    std::vector<fs::path> imported;
    if (c.imported == Imported::by_its_path) imported.push_back(output);
    if (c.imported == Imported::under_another_name) {
        fs::create_hard_link(output, folder / "clip.mov");
        imported.push_back(folder / "clip.mov");
    }
    const ClearingTime when = c.judged == Judged::now           ? clearing_time()
                              : c.judged == Judged::a_day_later ? clearing_time(kDayAndAnHour)
                                                                : clearing_time(kDayAndAnHour, true);

    remove_orphaned_outputs(folder.path(), imported, when);

    EXPECT_EQ(!fs::exists(output), c.removed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftoverOutput,
    testing::Values(
        LeftoverCase{"MadeADayAgo", Mark::made_now, Judged::a_day_later, Imported::no, true},
        LeftoverCase{"MadeInAnEndedBoot", Mark::of_an_ended_boot, Judged::a_day_later, Imported::no, true},
        // A user's movie that happens to have the name form.
        LeftoverCase{"Unmarked", Mark::none, Judged::a_day_later, Imported::no, false},
        LeftoverCase{"MarkedByOthers", Mark::malformed, Judged::a_day_later, Imported::no, false},
        LeftoverCase{"Young", Mark::made_now, Judged::now, Imported::no, false},
        // The real-time clock stepped a day ahead: the monotonic one still says young.
        LeftoverCase{"YoungAfterAClockStep", Mark::made_now, Judged::after_a_real_time_step, Imported::no, false},
        // Made in an ended boot, but changed a moment ago: a writer whose boot id reads otherwise.
        LeftoverCase{"ChangedAMomentAgo", Mark::of_an_ended_boot, Judged::now, Imported::no, false},
        LeftoverCase{"MarkedInTheFuture", Mark::from_the_future, Judged::a_day_later, Imported::no, false},
        LeftoverCase{"ImportedMovie", Mark::of_an_ended_boot, Judged::a_day_later, Imported::by_its_path, false},
        LeftoverCase{"ImportedUnderAnotherName", Mark::of_an_ended_boot, Judged::a_day_later,
                     Imported::under_another_name, false}),
    [](const testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.label); });

// Anything but a regular file stays, and a FIFO or a device is never opened (an open can block,
// or make a device act).
TEST_F(OrphanedOutputs, LeavesOtherKindsOfFilesAloneUnopened) {
    const std::string now = now_in_nanoseconds();
    const pid_t gone = ended_process();
    const std::string fifo = hidden(gone, now, 0);
    const std::string device = hidden(gone, now, 1);
    const std::string folder_name = hidden(gone, now, 2);
    const std::string link_name = hidden(gone, now, 3);
    ASSERT_EQ(::mkfifo((folder / fifo).c_str(), 0666), 0);
    const bool device_made = ::mknod((folder / device).c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    fs::create_directory(folder / folder_name);
    set_mark(folder / folder_name, kMarkOfAnEndedBoot);
    write_text(folder / "target.mov", "movie");
    set_mark(folder / "target.mov", kMarkOfAnEndedBoot);
    fs::create_symlink(folder / "target.mov", folder / link_name);
    const std::vector<std::string> before = folder_names(folder.path());

    const std::set<std::string> opened = names_opened_during(
        folder.path(), [&] { remove_orphaned_outputs(folder.path(), {}, clearing_time(kDayAndAnHour)); });

    EXPECT_EQ(folder_names(folder.path()), before);
    EXPECT_FALSE(opened.contains(fifo));
    EXPECT_FALSE(opened.contains(device));
    if (!device_made) GTEST_SKIP() << "no device node can be made here; the FIFO, folder and link were checked";
}

// The young output of a live program in another PID namespace, whose process this one cannot
// see, between two of its steps (no lock held).
TEST_F(OrphanedOutputs, KeepsAYoungOutputOfAnOwnerInAnotherPidNamespace) {
    const fs::path inner_pid_file = folder / "inner-pid";
    // The owner gets a process id far above any of this namespace.
    const pid_t unshare = start({"unshare", "-pf", "--kill-child", "--mount-proc", "sh", "-c",
                                 "echo 299999 > /proc/sys/kernel/ns_last_pid; sleep 60 & echo $! > '" +
                                     inner_pid_file.string() + "'; wait"});
    to_end.push_back(unshare);
    const auto started = [&] { return fs::exists(inner_pid_file) && fs::file_size(inner_pid_file) > 0; };
    ASSERT_TRUE(wait_until([&] { return started() || process_ended(unshare); }, 10s));
    if (!started()) GTEST_SKIP() << "no PID namespace can be made here";
    std::string inner_pid;
    std::ifstream(inner_pid_file) >> inner_pid;
    fs::remove(inner_pid_file);
    if (fs::exists("/proc/" + inner_pid)) GTEST_SKIP() << "pid " << inner_pid << " is taken here as well";
    const fs::path output = folder / (".tavrel-" + inner_pid + "-" + now_in_nanoseconds() + "-0.mov");
    write_text(output, "movie");
    set_mark(output, mark_made_now());

    remove_orphaned_outputs(folder.path(), {});

    EXPECT_TRUE(fs::exists(output));
}

}  // namespace
}  // namespace tavrel::desktop::test
