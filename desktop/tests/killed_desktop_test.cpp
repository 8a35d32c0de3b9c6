// A desktop killed in the middle of a batch: while its engine writes, the engine must end with
// it and leave no output; at publication, the hidden output it leaves is complete, and the next
// batch into that folder works beside it and leaves it alone (it is not certainly abandoned). The desktop is this test program run again
// in a child process, where the same test starts a real copy-mode batch and waits to be killed.
#include "movie_fixtures.hpp"
#include "test_shell.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace tavrel::desktop::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Set in the child: the folder whose big.mov the child's batch copies.
constexpr const char* child_folder_variable = "TAVREL_TEST_KILLED_DESKTOP_FOLDER";
// Made by the child in that folder once its batch has come to publication.
constexpr const char* publishing_marker = "publishing";

// The child's part: a desktop core that runs one copy-mode batch until it is killed. With
// `stop_at_publication` the batch stops right before it publishes, as a stalled machine would.
[[noreturn]] void run_batch_until_killed(const fs::path& folder, bool stop_at_publication = false) {
    Core core{engine_path()};
    if (stop_at_publication) {
        core.backend->publish_hooks.before_step = [folder](NameStep, const fs::path&, const fs::path&) {
            write_text(folder / publishing_marker, "");
            std::this_thread::sleep_for(std::chrono::seconds(120));
            return 0;
        };
    }
    const Answer imported = core.import({folder / "big.mov"});
    if (!imported.resolved || imported.value["files"].size() != 1) std::_Exit(3);
    const std::string id = imported.value["files"][0]["id"];
    auto pending = core.shell->invoke_async(
        "process_movies", {{"ids", {id}}, {"options", {{"copy", true}}}, {"timecodes", {{id, "01:00:00:00"}}}});
    // Killed long before this; a batch that ends on its own fails the parent's checks.
    pending.wait_for(std::chrono::seconds(120));
    std::_Exit(4);
}

// Runs this test again in a child process whose environment names `folder`.
pid_t start_desktop_child(const fs::path& folder) {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
                             std::string(".") + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<std::string> args{"/proc/self/exe", "--gtest_filter=" + name};
    std::vector<std::string> variables{std::string(child_folder_variable) + "=" + folder.string()};
    for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
    std::vector<char*> argv, envp;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Whether descriptor `fd` of process `pid` is open for writing.
bool open_for_writing(int pid, const std::string& fd) {
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("flags:", 0) == 0) return (std::stoul(line.substr(6), nullptr, 8) & O_ACCMODE) != O_RDONLY;
    }
    return false;
}

// The desktop's engine writes its output in `folder`, and has put some bytes in it: a file open
// for writing there, named or (where the file system allows) not named yet.
bool engine_is_writing(pid_t desktop, const fs::path& folder) {
    for (const int engine : child_processes_named("tavrel-engine", desktop)) {
        std::error_code failed;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(engine) + "/fd", failed)) {
            const std::string target = fs::read_symlink(entry.path(), failed).string();
            struct stat file {};
            if (!failed && target.rfind(folder.string() + "/", 0) == 0 &&
                open_for_writing(engine, entry.path().filename()) && ::stat(entry.path().c_str(), &file) == 0 &&
                file.st_size > 0)
                return true;
        }
    }
    return false;
}

TEST(KilledDesktop, TakesItsWritingEngineAndTheEnginesOutputWithIt) {
    if (const char* child_folder = std::getenv(child_folder_variable)) run_batch_until_killed(child_folder);

    TempDir folder;
    make_movie(folder / "big.mov");
    pad_with_free_atom(folder / "big.mov", 512ull * 1024 * 1024);  // copied byte for byte by the engine
    const pid_t desktop = start_desktop_child(folder.path());
    ASSERT_GT(desktop, 0);
    const bool writing =
        wait_until([&] { return engine_is_writing(desktop, folder.path()); }, std::chrono::seconds(60));
    const std::vector<int> engines = child_processes_named("tavrel-engine", desktop);
    kill_and_reap(desktop);
    ASSERT_TRUE(writing) << "the child's engine never started writing";
    ASSERT_EQ(engines.size(), 1u);

    const bool engine_ended = wait_until([&] { return process_ended(engines[0]); }, std::chrono::seconds(30));
    if (!engine_ended) ::kill(engines[0], SIGKILL);
    EXPECT_TRUE(engine_ended);
    // The engine removes its output on the way out; nothing renames it into place.
    EXPECT_TRUE(wait_until([&] { return temporary_outputs_below(folder.path()).empty(); }, std::chrono::seconds(10)))
        << temporary_outputs_below(folder.path()).size() << " unfinished output(s) left";
    EXPECT_FALSE(fs::exists(folder / "Tavrel Output/big_TC.mov"));
}

// Killed after its engine wrote and verified the movie and before it was published: the complete
// hidden output stays in the output folder, and the next batch that writes there leaves it: a
// young hidden output may as well be a live program's.
TEST(KilledDesktop, BeforePublicationLeavesAHiddenOutputThatTheNextBatchLeavesAlone) {
    if (const char* child_folder = std::getenv(child_folder_variable)) run_batch_until_killed(child_folder, true);

    TempDir folder;
    if (!folder_on_local_file_system(folder.path())) GTEST_SKIP() << "left alone where other machines may write";
    make_movie(folder / "big.mov");
    const pid_t desktop = start_desktop_child(folder.path());
    ASSERT_GT(desktop, 0);
    const bool publishing =
        wait_until([&] { return fs::exists(folder / publishing_marker); }, std::chrono::seconds(60));
    kill_and_reap(desktop);
    ASSERT_TRUE(publishing) << "the child's batch never came to publication";
    const std::vector<std::string> left = temporary_outputs_below(folder.path());
    ASSERT_EQ(left.size(), 1u);
    const json written = json::parse(probe_line(folder / "Tavrel Output" / left[0]));
    EXPECT_EQ(written["timecode"], "01:00:00:00");  // complete and verified

    Core core{engine_path()};
    const Answer imported = core.import({folder / "big.mov"});
    ASSERT_TRUE(imported.resolved) << imported.error;
    const std::string id = imported.value["files"][0]["id"];
    const Answer reply = core.process(json{id}, json{{"copy", true}}, json{{id, "02:00:00:00"}});
    ASSERT_TRUE(reply.resolved) << reply.error;
    EXPECT_EQ(reply.value["results"][0]["state"], "done") << reply.value.dump();
    EXPECT_EQ(temporary_outputs_below(folder.path()), left);
    EXPECT_EQ(json::parse(probe_line(folder / "Tavrel Output/big_TC.mov"))["timecode"], "02:00:00:00");
}

}  // namespace
}  // namespace tavrel::desktop::test
