// The page loaded again: the old page's batch is cancelled when that page ends, and the new page
// is told what became of the batch once both the batch has ended and the new page is there.
#include "app/page_reload.hpp"
#include "core/backend.hpp"
#include "movie_fixtures.hpp"

#include <future>

#include <gtest/gtest.h>

namespace tavrel::desktop {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using Cause = PageReloadCause;

// The tests call page_ended, batch_ended and page_committed on a PageReloadNotice in different
// orders, and read take_ready in between to see when the text comes out. The wording is checked
// first, from a table and without a batch. The fixture then runs a real batch whose engine hangs
// on the second movie, so a cancel finds one movie written and one under way. The tests hand the
// shell's batch summary to the notice themselves, and so decide when that news arrives.
constexpr const char* kRestarted = "The page stopped unexpectedly and was loaded again.";
constexpr const char* kReloaded = "The page was loaded again.";

// The leading 1 is fixed because the text does not show it.
BatchSummary summary(std::size_t movies, std::size_t written, std::size_t failed, bool cancelled) {
    return BatchSummary{1, movies, written, failed, cancelled};
}

struct TextCase {
    Cause cause;
    // Empty when no batch was running as the page ended.
    std::optional<BatchSummary> batch;
    std::optional<std::string> text;
};

TEST(PageReloadText, SaysWhyThePageStartsAfreshAndWhatBecameOfTheBatch) {
    const std::string restarted = kRestarted;
    const std::string reloaded = kReloaded;
    // The sentence about kept movies appears only when the batch was cancelled and at least one
    // movie was written. Failures are mentioned only above zero, with a singular for one. Written
    // and failed need not add up to the total: 2 written and 1 failed of 6 leaves three that the
    // cancel cut off.
    const TextCase cases[] = {
        {Cause::reloaded, std::nullopt, std::nullopt},
        {Cause::web_process_ended, std::nullopt, restarted},
        {Cause::web_process_ended, summary(6, 2, 0, true),
         restarted + " The running batch was cancelled. Movies already written are kept. "
                     "2 of 6 movies written and verified."},
        {Cause::reloaded, summary(6, 2, 1, true),
         reloaded + " The running batch was cancelled. Movies already written are kept. "
                    "2 of 6 movies written and verified. 1 movie failed."},
        {Cause::web_process_ended, summary(6, 0, 0, true),
         restarted + " The running batch was cancelled. 0 of 6 movies written and verified."},
        {Cause::web_process_ended, summary(6, 6, 0, false),
         restarted + " The running batch finished before it could be cancelled. 6 of 6 movies written and verified."},
        {Cause::reloaded, summary(3, 1, 2, false),
         reloaded + " The running batch finished before it could be cancelled. 1 of 3 movies written and verified. "
                    "2 movies failed."},
    };
    // An absent text equals only an absent text, so an empty string would fail the first case.
    for (const TextCase& c : cases) EXPECT_EQ(page_reload_text(c.cause, c.batch), c.text);
}

// A batch of three movies whose second write waits until it is killed; the real engine writes the others.
class PageReloadDuringBatch : public testing::Test {
protected:
    // Must stay above core: members are initialised in this order, and core's engine script is
    // written into this folder.
    test::TempDir folder;
    test::Core core{test::write_script(folder / "tavrel-engine",
                                       "case \"$1 ${2##*/}\" in 'write b.mov') exec sleep 120 ;; esac\n"
                                       "exec '" + test::engine_path().string() + "' \"$@\"")};
    PageReloadNotice notice;
    std::future<test::Answer> batch;

    // Returns once the batch is stuck in the write of b.mov. The ASSERT macros leave by a plain
    // return, so the function has to be void.
    void start_batch() {
        json ids = json::array();
        json timecodes = json::object();
        // Imported one by one so that ids holds them in the order a, b, c.
        for (const char* name : {"a.mov", "b.mov", "c.mov"}) {
            test::make_movie(folder / name);
            const test::Answer imported = core.import({folder / name});
            ASSERT_TRUE(imported.resolved) << imported.error;
            ids.push_back(imported.value["files"][0]["id"]);
            timecodes[ids.back().get<std::string>()] = "01:00:00:00";
        }
        batch = core.shell->invoke_async("process_movies",
                                         {{"ids", ids}, {"options", {{"copy", true}}}, {"timecodes", timecodes}});
        // The sleep exists only once the write of b.mov has begun, so what follows meets a batch
        // that is truly under way.
        ASSERT_TRUE(test::wait_until([] { return test::child_processes_named("sleep").size() == 1; },
                                     std::chrono::seconds(30)));
    }

    // The batch's end, as the shell would pass it on.
    void wait_for_batch_end() {
        // Far shorter than the 120 seconds of the sleep, so the batch can end in time only if the
        // write was killed.
        ASSERT_EQ(batch.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        // The tests read ended_batches()[0] next, so the shell must have recorded the end by then.
        ASSERT_TRUE(core.shell->wait_for_ended_batches(1));
        EXPECT_TRUE(test::child_processes_named("sleep").empty());
        EXPECT_TRUE(test::child_processes_named("tavrel-engine").empty());
    }
};

TEST_F(PageReloadDuringBatch, AnEndedWebProcessCancelsTheBatchAtOnceAndTheNewPageHearsItsOutcome) {
    start_batch();
    notice.page_ended(*core.shell, Cause::web_process_ended);
    // Read without any waiting: the cancel must be requested within page_ended itself.
    EXPECT_TRUE(core.backend->cancel_requested.load());
    wait_for_batch_end();
    EXPECT_TRUE(fs::exists(folder / "Tavrel Output/a_TC.mov"));
    EXPECT_FALSE(fs::exists(folder / "Tavrel Output/b_TC.mov"));
    EXPECT_FALSE(fs::exists(folder / "Tavrel Output/c_TC.mov"));
    // Nothing is told before the new page is there.
    notice.batch_ended(core.shell->ended_batches()[0]);
    EXPECT_EQ(notice.take_ready(), std::nullopt);
    notice.page_committed();
    EXPECT_EQ(notice.take_ready(), std::string(kRestarted) +
                                       " The running batch was cancelled. Movies already written are kept. "
                                       "1 of 3 movies written and verified.");
    // The text is handed out once; taking it clears it.
    EXPECT_EQ(notice.take_ready(), std::nullopt);
}

TEST_F(PageReloadDuringBatch, ANewPageCommittedBeforeTheBatchHasEndedHearsOnceItHas) {
    start_batch();
    // Reloaded: the old page lives until the new one is committed, and is ended then.
    notice.page_ended(*core.shell, Cause::reloaded);
    notice.page_committed();
    // The page is there, but the batch's summary has not been passed on yet.
    EXPECT_EQ(notice.take_ready(), std::nullopt);
    wait_for_batch_end();
    // A batch that ended before is not the one the page left.
    notice.batch_ended(BatchSummary{7, 1, 1, 0, false});
    // The foreign summary must also leave the notice waiting, or the right one below would go
    // untold.
    EXPECT_EQ(notice.take_ready(), std::nullopt);
    notice.batch_ended(core.shell->ended_batches()[0]);
    EXPECT_EQ(notice.take_ready(), std::string(kReloaded) +
                                       " The running batch was cancelled. Movies already written are kept. "
                                       "1 of 3 movies written and verified.");
}

TEST_F(PageReloadDuringBatch, AWebProcessThatEndsAgainBeforeItsPageIsCommittedKeepsTheBatchsNews) {
    start_batch();
    notice.page_ended(*core.shell, Cause::web_process_ended);
    wait_for_batch_end();
    notice.batch_ended(core.shell->ended_batches()[0]);
    // No batch is running this time, and that must not overwrite the outcome already stored for
    // the first page.
    notice.page_ended(*core.shell, Cause::web_process_ended);
    EXPECT_EQ(notice.take_ready(), std::nullopt);
    notice.page_committed();
    const std::optional<std::string> text = notice.take_ready();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("1 of 3 movies written and verified."), std::string::npos) << *text;
}

TEST(PageReloadNotice, WithoutABatchOnlyAnEndedWebProcessIsToldOnceTheNewPageIsThere) {
    test::Core core{test::engine_path()};
    PageReloadNotice notice;
    // A plain reload with no batch has nothing to report. The same notice is used again below, so
    // this round must leave nothing behind.
    notice.page_ended(*core.shell, Cause::reloaded);
    notice.page_committed();
    EXPECT_EQ(notice.take_ready(), std::nullopt);

    notice.page_ended(*core.shell, Cause::web_process_ended);
    EXPECT_EQ(notice.take_ready(), std::nullopt);
    notice.page_committed();
    EXPECT_EQ(notice.take_ready(), std::string(kRestarted));
}

}  // namespace
}  // namespace tavrel::desktop
