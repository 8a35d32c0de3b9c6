// The tunables the web process starts with: a user's own are kept, and so is their own top pad.
#include "shell/web_process_heap.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tavrel::desktop::shell {
namespace {

TEST(WebProcessHeap, AddsTheTopPadToTheTunablesGiven) {
    const struct {
        std::optional<std::string> given;
        std::string expected;
    } cases[] = {
        {std::nullopt, "glibc.malloc.top_pad=67108864"},
        {"", "glibc.malloc.top_pad=67108864"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.top_pad=67108864"},
        {"glibc.malloc.top_pad_x=1", "glibc.malloc.top_pad_x=1:glibc.malloc.top_pad=67108864"},
        {"glibc.malloc.arena_max=2:glibc.malloc.top_pad=0", "glibc.malloc.arena_max=2:glibc.malloc.top_pad=0"},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(web_process_tunables(given), expected) << given.value_or("(unset)");
}

}  // namespace
}  // namespace tavrel::desktop::shell
