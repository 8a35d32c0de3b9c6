// The verification of a written copy: which streams must match the import.
#include "core/verify.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace tavrel::desktop {
namespace {

using nlohmann::json;

TEST(StreamSignatures, IgnoreTimecodeStreamsAndOrder) {
    const json source = json::parse(R"({"streams":[
        {"index":0,"trackId":2,"type":"audio","tag":"mp4a"},
        {"index":1,"trackId":1,"type":"video","tag":"avc1"}]})");
    const json output = json::parse(R"({"streams":[
        {"index":0,"trackId":1,"type":"video","tag":"avc1"},
        {"index":1,"trackId":2,"type":"audio","tag":"mp4a"},
        {"index":2,"trackId":3,"type":"data","tag":"tmcd"}]})");
    EXPECT_EQ(stream_signatures(source), stream_signatures(output));
    EXPECT_EQ(stream_signatures(output), (std::vector<std::string>{"1:video:avc1", "2:audio:mp4a"}));
    EXPECT_EQ(count_timecode_streams(output["streams"]), 1u);
    // Missing keys, non-text values and elements that are not objects.
    const json odd = json::parse(R"({"streams":[{"type":5},7,{"trackId":"9","tag":"TMCD"}]})");
    EXPECT_EQ(stream_signatures(odd), (std::vector<std::string>{"\"9\"::TMCD", "null::", "null::"}));
    EXPECT_TRUE(stream_signatures(json::parse(R"({"streams":{}})")).empty());
    EXPECT_TRUE(stream_signatures(json::array()).empty());
}

}  // namespace
}  // namespace tavrel::desktop
