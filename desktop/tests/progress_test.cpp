// The "progress" event as the batch and the engine client send it.
#include "core/progress.hpp"
#include "test_shell.hpp"

#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

namespace tavrel::desktop {
namespace {

using nlohmann::json;

// The tests send progress through emit_progress and emit_processing to a shell that records
// events, then read back what arrived. Each context names one of three ids, so the total is 3.
// Some payloads are compared as text, which also fixes key order and number format.
class Progress : public testing::Test {
protected:
    ProgressContext context(std::size_t index) { return {ids[index], index, ids, shell}; }

    std::vector<std::string> ids{"1-100-0", "1-100-1", "1-100-2"};
    std::shared_ptr<test::TestShell> shell = test::TestShell::create();
};

TEST_F(Progress, ContextOverwritesIdIndexAndTotalAndKeysAreSorted) {
    // The outcome carries an id of its own, which must lose to the context's. Having an error and
    // no output, it is sent as state "error" with progress 0.
    emit_progress(context(2), MovieOutcome{"forged", std::nullopt, "Boom."});
    const auto events = shell->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "progress");
    EXPECT_EQ(events[0].payload_text,
              R"({"error":"Boom.","id":"1-100-2","index":2,"progress":0,"state":"error","total":3})");
}

TEST_F(Progress, ProcessingValuesAndNonFiniteAsNull) {
    // JSON has no NaN or infinity, so these go out as null.
    const double values[] = {0.5, 1.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const double value : values) emit_processing(context(0), value);
    const auto events = shell->events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].payload_text, R"({"id":"1-100-0","index":0,"progress":0.5,"state":"processing","total":3})");
    EXPECT_EQ(events[1].payload["progress"], 1.0);
    // The JSON library treats 1 and 1.0 as equal, so the type needs its own check.
    EXPECT_TRUE(events[1].payload["progress"].is_number_float());
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(events[i].payload, (json{{"id", "1-100-0"}, {"index", 0}, {"progress", nullptr},
                                           {"state", "processing"}, {"total", 3}}));
    }
}

TEST_F(Progress, SendFailureIsIgnoredAndFromAnyThread) {
    shell->emit_fails = true;
    emit_processing(context(1), 0.25);
    emit_progress(context(1), ProcessingProgress::started());
    EXPECT_TRUE(shell->events().empty());

    // The failed events are dropped, not queued: the count below is exactly 50 from each thread.
    shell->emit_fails = false;
    std::thread reader([&] {
        for (int i = 0; i < 50; ++i) emit_processing(context(1), i / 50.0);
    });
    for (int i = 0; i < 50; ++i) emit_progress(context(1), ProcessingProgress::started());
    // Joined before counting, so that both threads have finished sending.
    reader.join();
    EXPECT_EQ(shell->events().size(), 100u);
}

TEST_F(Progress, UnwritableTextIsDroppedNotThrown) {
    // The byte 0xFF never occurs in UTF-8, so the payload cannot be written as JSON.
    emit_progress(context(0), MovieOutcome{"1-100-0", std::nullopt, "bad \xFF"});
    EXPECT_TRUE(shell->events().empty());
}

}  // namespace
}  // namespace tavrel::desktop
