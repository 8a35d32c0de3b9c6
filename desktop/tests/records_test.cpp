// The page-facing records: the exact JSON the page reads, and reading it back.
#include "core/records.hpp"

#include <gtest/gtest.h>

namespace tavrel::desktop {
namespace {

using nlohmann::json;

TEST(Records, WriteResultKeepsANullBackupAndReadsBack) {
    const WriteResult copy{std::nullopt, "/out/a_TC.mov", "01:00:00:00"};
    const json text = copy;
    EXPECT_EQ(text.dump(), R"({"backup":null,"output":"/out/a_TC.mov","timecode":"01:00:00:00"})");
    const auto back = text.get<WriteResult>();
    EXPECT_EQ(back.backup, std::nullopt);
    EXPECT_EQ(back.output, copy.output);
    const auto replaced = json{{"backup", "/m/a.mov.bak"}, {"output", "/m/a.mov"}, {"timecode", "x"}}.get<WriteResult>();
    EXPECT_EQ(replaced.backup, std::optional<std::string>("/m/a.mov.bak"));
}

TEST(Records, MovieOutcomeIsDoneOrErrorWithItsOwnKeys) {
    const MovieOutcome done{"A", WriteResult{std::nullopt, "/o", "t"}, {}};
    EXPECT_EQ(json(done).dump(),
              R"({"backup":null,"id":"A","output":"/o","progress":1,"state":"done","timecode":"t"})");
    const MovieOutcome failed{"B", std::nullopt, "Cancelled."};
    EXPECT_EQ(json(failed).dump(), R"({"error":"Cancelled.","id":"B","progress":0,"state":"error"})");
    EXPECT_EQ(json(BatchReply{true, {failed}}).dump(),
              R"({"cancelled":true,"results":[{"error":"Cancelled.","id":"B","progress":0,"state":"error"}]})");
}

TEST(Records, ImportResultListsErrorsThenFiles) {
    const ImportResult result{{{"Supported formats: MOV, MP4, M4V.", "a.txt"}}, {json{{"id", "1"}}}};
    EXPECT_EQ(json(result).dump(),
              R"({"errors":[{"message":"Supported formats: MOV, MP4, M4V.","name":"a.txt"}],"files":[{"id":"1"}]})");
    EXPECT_EQ(json(result)["errors"][0].get<ImportError>().name, "a.txt");
}

}  // namespace
}  // namespace tavrel::desktop
