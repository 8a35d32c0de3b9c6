// Whole command flows through the dispatch with the real engine: what the page does around a batch.
#include "core/backend.hpp"
#include "app/setup.hpp"
#include "movie_fixtures.hpp"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

namespace tavrel::desktop {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Imports a generated movie, runs it through a batch and then checks the reply together with what
// the batch leaves behind: backend flags, started programs or emitted events. The id answered by
// the import links the steps, since both the ids and the timecodes of a batch are keyed by it. The
// movie goes into the folder "day one", which each test creates before it calls import_one. The
// close test also needs a window and a second thread of control, because it has to act while the
// batch is still running.
class CommandFlow : public testing::Test {
protected:
    // Imports one fresh movie (with a blank in its folder name) and answers its id.
    std::string import_one() {
        test::make_movie(folder / "day one/a.mov");
        const test::Answer imported = core.import({folder / "day one/a.mov"});
        EXPECT_TRUE(imported.resolved) << imported.error;
        return imported.value["files"][0]["id"];
    }

    // Members are destroyed in reverse order, so core goes before the folder that its movies lie
    // in.
    test::TempDir folder;
    test::Core core{test::engine_path()};
};

TEST_F(CommandFlow, CancelBeforeABatchCancelsNothing) {
    fs::create_directories(folder / "day one");
    const std::string id = import_one();
    ASSERT_TRUE(core.shell->invoke("cancel", json::object()).resolved);
    EXPECT_TRUE(core.backend->cancel_requested.load());

    // The flag is still set when this batch starts, yet the batch must end as done and not
    // cancelled: a cancel applies to a running batch and does not carry over to the next.
    const test::Answer reply = core.process({id}, {{"copy", true}}, {{id, "01:00:00:00"}});
    ASSERT_TRUE(reply.resolved) << reply.error;
    EXPECT_EQ(reply.value["cancelled"], false);
    EXPECT_EQ(reply.value["results"][0]["state"], "done");
    EXPECT_FALSE(core.backend->batch_running.load());
}

TEST_F(CommandFlow, RevealOpensWhatABatchPublishedAndNothingElse) {
    fs::create_directories(folder / "day one");
    const std::string id = import_one();
    EXPECT_EQ(core.shell->invoke("reveal", {{"file", (folder / "day one/a.mov").string()}}).error,
              "Unknown output file");

    const test::Answer reply = core.process({id}, {{"copy", true}, {"retain", false}}, {{id, "10:00:00:00"}});
    ASSERT_TRUE(reply.resolved) << reply.error;
    const std::string output = reply.value["results"][0]["output"];
    ASSERT_EQ(output, (folder / "day one/Tavrel Output/a_TC.mov").string());

    // The "output" text passed back unchanged is known; the source still is not.
    ASSERT_TRUE(core.shell->invoke("reveal", {{"file", output}}).resolved);
    const auto started = core.shell->started_programs();
    ASSERT_EQ(started.size(), 1u);
    // Argument 9 is the list of file URIs. The blanks in "day one" and "Tavrel Output" become %20,
    // while the temporary folder's own path is put in as it is, so this holds for a path that
    // needs no escaping.
    EXPECT_EQ(started[0].argv.at(9), "['" + ("file://" + folder.path().string()) + "/day%20one/Tavrel%20Output/a_TC.mov']");
    EXPECT_EQ(core.shell->invoke("reveal", {{"file", (folder / "day one/a.mov").string()}}).error,
              "Unknown output file");
}

TEST_F(CommandFlow, CloseIsRefusedOnlyWhileTheBatchRuns) {
    fs::create_directories(folder / "day one");
    const std::string id = import_one();
    core.shell->main_window = std::make_unique<test::TestWindow>(*core.shell);
    // The batch waits inside its first "progress" event until the test has tried to close.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    core.shell->emit_hook = [&](const test::Event& event) {
        // Only the first "progress" event gets past exchange. A second set_value on the same
        // promise would throw, so later events must pass straight through.
        if (event.name == "progress" && first.exchange(false)) {
            entered.set_value();
            released.wait();
        }
    };

    auto running = core.shell->invoke_async(
        "process_movies", {{"ids", {id}}, {"options", {{"copy", true}}}, {"timecodes", {{id, "01:00:00:00"}}}});
    // Once this returns, the batch is inside its first event, so the close request below surely
    // meets a running batch.
    entered.get_future().wait();
    handle_window_event(*core.shell->main_window, {WindowEventKind::close_requested});
    EXPECT_EQ(core.shell->main_window->kept_open, 1);
    // Other commands still answer while the batch runs.
    EXPECT_TRUE(core.shell->invoke("load_settings", json::object()).resolved);
    EXPECT_EQ(core.shell->invoke("import_movies", {{"paths", json::array()}, {"recursive", true}}).error,
              "Wait for the current batch to finish.");
    // This must come before running.get(), since the batch cannot finish while its hook is
    // waiting.
    release.set_value();

    const test::Answer reply = running.get();
    ASSERT_TRUE(reply.resolved) << reply.error;
    EXPECT_EQ(reply.value["results"][0]["state"], "done");
    handle_window_event(*core.shell->main_window, {WindowEventKind::close_requested});
    // The count staying at 1 shows that the second request, made after the batch ended, was not
    // held back.
    EXPECT_EQ(core.shell->main_window->kept_open, 1);
    std::size_t blocked = 0;
    for (const test::Event& event : core.shell->events()) blocked += event.name == "close-blocked";
    EXPECT_EQ(blocked, 1u);
}

}  // namespace
}  // namespace tavrel::desktop
