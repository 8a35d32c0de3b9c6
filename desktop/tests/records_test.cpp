// The page-facing records: the exact JSON the page reads, and reading it back.
#include "core/records.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace tavrel::desktop {
namespace {

using nlohmann::json;

// Dumped text is compared, so key order counts: nlohmann::json keeps object keys sorted, which
// puts backup first. A missing backup must appear as null, not drop out of the object.
TEST(Records, WriteResultKeepsANullBackup) {
    const WriteResult copy{std::nullopt, "/out/a_TC.mov", "01:00:00:00"};
    const json text = copy;
    EXPECT_EQ(text.dump(), R"({"backup":null,"output":"/out/a_TC.mov","timecode":"01:00:00:00"})");
    const WriteResult replaced{std::string("/m/a.mov.bak"), "/m/a.mov", "x"};
    EXPECT_EQ(json(replaced).dump(), R"({"backup":"/m/a.mov.bak","output":"/m/a.mov","timecode":"x"})");
}

TEST(Records, MovieOutcomeIsDoneOrErrorWithItsOwnKeys) {
    // The write result's three keys land beside id rather than in a nested object, and no error
    // key appears although the struct has a place for one.
    const MovieOutcome done{"A", WriteResult{std::nullopt, "/o", "t"}, {}};
    EXPECT_EQ(json(done).dump(),
              R"({"backup":null,"id":"A","output":"/o","progress":1,"state":"done","timecode":"t"})");
    const MovieOutcome failed{"B", std::nullopt, "Cancelled."};
    EXPECT_EQ(json(failed).dump(), R"({"error":"Cancelled.","id":"B","progress":0,"state":"error"})");
    // Cancelling keeps the per-movie results: the flag sits beside the list, and each entry has
    // the same form as when dumped alone.
    EXPECT_EQ(json(BatchReply{true, {failed}}).dump(),
              R"({"cancelled":true,"results":[{"error":"Cancelled.","id":"B","progress":0,"state":"error"}]})");
}

MovieRecord small_record() {
    MovieRecord record;
    // The probe's name clashes on purpose with the one set below, while rate and createdUnix exist
    // only here, so a test can tell which side a value came from.
    record.probe = {{"rate", "25/1"}, {"name", "from the engine"}, {"createdUnix", nullptr}};
    record.id = "1";
    record.path = "/m/a.mov";
    record.name = "a.mov";
    record.size = 7;
    record.created = "2022-06-18T04:26:40.123Z";
    record.modified = "2022-06-18T04:26:41.000Z";
    record.creation_origin = "File creation date";
    return record;
}

TEST(Records, ImportResultListsErrorsThenFiles) {
    const ImportResult result{{{"Supported formats: MOV, MP4, M4V.", "a.txt"}}, {small_record()}};
    // The errors are built as message, then name. relativeDir is never set in small_record, yet it
    // is written as an empty string.
    EXPECT_EQ(json(result).dump(),
              R"({"errors":[{"message":"Supported formats: MOV, MP4, M4V.","name":"a.txt"}],"files":[{)"
              R"("created":"2022-06-18T04:26:40.123Z","createdUnix":null,"creationOrigin":"File creation date",)"
              R"("id":"1","modified":"2022-06-18T04:26:41.000Z","name":"a.mov","path":"/m/a.mov","rate":"25/1",)"
              R"("relativeDir":"","size":7}]})");
    EXPECT_EQ(json(result)["errors"][0]["name"], "a.txt");
}

// The import's keys win over the engine's; the engine's other keys stay as it wrote them.
TEST(Records, MovieRecordKeepsTheProbe) {
    const MovieRecord record = small_record();
    const json text = record;
    EXPECT_EQ(text["name"], "a.mov");
    EXPECT_EQ(text["rate"], "25/1");
    // Keep text const: on a mutable json, operator[] would insert a missing key as null, and this
    // check would pass without the key.
    EXPECT_EQ(text["createdUnix"], nullptr);
    EXPECT_EQ(text["size"], 7u);
}

// A movie's start says the integer 0; an engine update at 0 is a decimal, at infinity null.
TEST(Records, ProgressPayloadKeepsTheStartApartFromUpdates) {
    // Taking a ProgressState lets one helper accept both a progress value and a finished outcome;
    // id, index and total stay fixed at A, 1 and 2.
    const auto text = [](ProgressState state) {
        return json(ProgressPayload{std::move(state), "A", 1, 2}).dump();
    };
    EXPECT_EQ(text(ProcessingProgress::started()), R"({"id":"A","index":1,"progress":0,"state":"processing","total":2})");
    // Only the dumped text shows this difference, since json values 0 and 0.0 compare equal.
    EXPECT_EQ(text(ProcessingProgress::at(0.0)), R"({"id":"A","index":1,"progress":0.0,"state":"processing","total":2})");
    // JSON has no infinity, so the library writes a non-finite number as null.
    EXPECT_EQ(text(ProcessingProgress::at(HUGE_VAL)),
              R"({"id":"A","index":1,"progress":null,"state":"processing","total":2})");
    // The payload's own id wins over the outcome's: "forged" goes in and "A" comes out.
    EXPECT_EQ(text(MovieOutcome{"forged", std::nullopt, "Boom."}),
              R"({"error":"Boom.","id":"A","index":1,"progress":0,"state":"error","total":2})");
}

}  // namespace
}  // namespace tavrel::desktop
