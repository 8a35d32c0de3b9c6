// Output folders and names of a batch, and the paths that count as the same.
#include "core/output_naming.hpp"
#include "core/settings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrel::desktop {
namespace {

using nlohmann::json;

// The tests check the names core gives a batch's outputs: the final file name, the folder and the
// temporary name. Each table row holds only the options it is about, and with_defaults lays them
// over the default settings before the naming functions see them. Results are compared as exact
// text, and a null expected name means that the prefix must be refused. One test passes its
// options unsanitised, to reach the prefix rule directly.
struct NameCase {
    const char* label;
    const char* source;
    json options;  // merged into the defaults
    // Counts from zero, while the number in the name counts from one: index 2 gives 003.
    std::size_t index;
    const char* name;   // expected name, or nullptr for the prefix error
};

// Sanitising null yields the full defaults. The second pass puts the row's own values through the
// same rules, so a case tests what is left of them after sanitising.
json with_defaults(const json& changes) {
    json options = sanitize_settings(nullptr);
    for (auto& [key, value] : changes.items()) options[key] = value;
    return sanitize_settings(options);
}

class OutputFileName : public testing::TestWithParam<NameCase> {};

TEST_P(OutputFileName, FollowsTheNamingRule) {
    const NameCase& c = GetParam();
    const Result<std::string> name = output_file_name(c.source, with_defaults(c.options), c.index);
    if (c.name == nullptr) {
        ASSERT_FALSE(name.ok());
        EXPECT_EQ(name.error(), "Use a filename prefix without special characters (up to 100 characters).");
    } else {
        ASSERT_TRUE(name.ok()) << name.error();
        EXPECT_EQ(name.value(), c.name);
    }
}

// Without rename the name is the stem, "_TC" and the extension; with rename the prefix replaces
// "_TC", and a number follows the stem. The split is at the last dot, even a leading one, so
// "/m/.mov" has the stem ".mov" and an empty extension. The dot before the extension is written
// even then, hence "clip_TC.". Numbers are padded to three digits but not cut: index 11 gives 012,
// index 999 gives 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFileName,
    testing::Values(
        NameCase{"tc_suffix", "/m/clip.mov", json::object(), 0, "clip_TC.mov"},
        NameCase{"tc_suffix_keeps_case", "/m/Clip.MP4", json::object(), 4, "Clip_TC.MP4"},
        NameCase{"last_dot_splits", "/m/a.b.mov", json::object(), 0, "a.b_TC.mov"},
        NameCase{"leading_dot_only", "/m/.mov", json::object(), 0, ".mov_TC."},
        NameCase{"no_dot", "/m/clip", json::object(), 0, "clip_TC."},
        NameCase{"prefix_numbered_third", "/m/clip.mov", json{{"rename", true}, {"prefix", "TC_"}, {"number", true}}, 2,
                 "TC_clip_003.mov"},
        NameCase{"number_twelfth", "/m/clip.mov", json{{"rename", true}, {"prefix", ""}, {"number", true}}, 11,
                 "clip_012.mov"},
        NameCase{"number_four_digits", "/m/clip.mov", json{{"rename", true}, {"prefix", "x"}, {"number", true}}, 999,
                 "xclip_1000.mov"},
        NameCase{"prefix_trimmed", "/m/clip.mov", json{{"rename", true}, {"prefix", " \u3000Day1_\t"}, {"number", false}},
                 0, "Day1_clip.mov"},
        NameCase{"empty_prefix_is_source_name", "/m/clip.mov", json{{"rename", true}, {"prefix", ""}, {"number", false}},
                 0, "clip.mov"},
        NameCase{"prefix_colon", "/m/clip.mov", json{{"rename", true}, {"prefix", "a:b"}}, 0, nullptr},
        NameCase{"prefix_star", "/m/clip.mov", json{{"rename", true}, {"prefix", "a*"}}, 0, nullptr},
        NameCase{"prefix_slash", "/m/clip.mov", json{{"rename", true}, {"prefix", "a/"}}, 0, nullptr}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST(OutputFileNameRaw, RefusesControlCharactersAndOverlongPrefixesTheSanitiserWouldPass) {
    // The batch sanitises first; this checks the rule itself on what could still arrive.
    EXPECT_FALSE(output_file_name("/m/c.mov", json{{"rename", true}, {"prefix", "a\x01"}}, 0).ok());
    EXPECT_FALSE(output_file_name("/m/c.mov", json{{"rename", true}, {"prefix", std::string(101, 'a')}}, 0).ok());
    // The limit is inclusive: 100 passes here, 101 is refused above.
    EXPECT_TRUE(output_file_name("/m/c.mov", json{{"rename", true}, {"prefix", std::string(100, 'a')}}, 0).ok());
    // 100 characters of two bytes each are still 100 characters.
    std::string wide;
    // The string is 200 bytes long, so a limit counted in bytes would refuse it.
    for (int k = 0; k < 100; ++k) wide += "\xC3\xA9";
    EXPECT_TRUE(output_file_name("/m/c.mov", json{{"rename", true}, {"prefix", wide}}, 0).ok());
}

struct FolderCase {
    const char* label;
    json options;
    // The source's folder relative to the imported one; empty for a file imported alone.
    const char* relative_dir;
    const char* folder;
};

class OutputFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(OutputFolder, IsPlannedFromModeDestinationAndRetain) {
    const FolderCase& c = GetParam();
    // Compared as text, so an empty relative_dir must not leave a trailing slash, which appending
    // an empty path would do.
    EXPECT_EQ(output_folder("/src/R/a/b", with_defaults(c.options), c.relative_dir).string(), c.folder);
}

// Retain appends relative_dir to whichever base was chosen, so without a destination "a/b" appears
// twice. With copy off, both destination and retain are ignored and the source's own folder is the
// result.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFolder,
    testing::Values(
        FolderCase{"copy_beside_source", json{{"copy", true}, {"retain", false}}, "a/b", "/src/R/a/b/Tavrel Output"},
        FolderCase{"copy_retain_without_destination", json{{"copy", true}, {"retain", true}}, "a/b",
                   "/src/R/a/b/Tavrel Output/a/b"},
        FolderCase{"copy_destination", json{{"copy", true}, {"destination", "/out"}, {"retain", false}}, "a/b", "/out"},
        FolderCase{"copy_destination_retain", json{{"copy", true}, {"destination", "/out"}, {"retain", true}}, "a/b",
                   "/out/a/b"},
        FolderCase{"copy_retain_file_imported_alone", json{{"copy", true}, {"retain", true}}, "",
                   "/src/R/a/b/Tavrel Output"},
        FolderCase{"replace_ignores_destination", json{{"copy", false}, {"destination", "/out"}, {"retain", true}}, "a/b",
                   "/src/R/a/b"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.label); });

// Both calls get the same path, so the name cannot depend on the path alone. The extension keeps
// its case.
TEST(TemporaryOutputName, IsFreshAndKeepsOnlyTheExtension) {
    const std::string first = temporary_output_name("/m/My clip.MOV");
    const std::string second = temporary_output_name("/m/My clip.MOV");
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(".tavrel-", 0), 0u);
    EXPECT_EQ(first.substr(first.size() - 4), ".MOV");
    EXPECT_EQ(first.find("My clip"), std::string::npos);
}

}  // namespace
}  // namespace tavrel::desktop
