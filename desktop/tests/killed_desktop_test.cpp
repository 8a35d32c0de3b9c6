// A desktop killed while its engine writes: the engine must end with it and leave no output.
// The desktop is this test program run again in a child process, where the same test starts a
// real copy-mode batch and waits to be killed.
#include "movie_fixtures.hpp"
#include "test_shell.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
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

// The child's part: a desktop core that runs one copy-mode batch until it is killed.
void run_batch_until_killed(const fs::path& folder) {
    Core core{engine_path()};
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

// The engine's unfinished output with some bytes in it, if there is one.
bool engine_is_writing(const fs::path& folder) {
    std::error_code failed;
    for (const auto& entry : fs::recursive_directory_iterator(folder, failed)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".tavrel-", 0) == 0 && name.rfind(".tavrel-backup-", 0) != 0 &&
            fs::file_size(entry.path(), failed) > 0)
            return true;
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
    const bool writing = wait_until([&] { return engine_is_writing(folder.path()); }, std::chrono::seconds(60));
    const std::vector<int> engines = child_processes_named("tavrel-engine", desktop);
    ::kill(desktop, SIGKILL);
    int status = 0;
    ::waitpid(desktop, &status, 0);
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

}  // namespace
}  // namespace tavrel::desktop::test
