// The page-file table: every staged file comes back whole, anything else is absent.
#include "config/asset_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavrel::desktop::config {
// Compares the generated page-file tables with the folders they were staged from. A folder is read
// into pairs of table path and bytes, and expect_table_holds looks each pair up through both file
// and contains. Paths that differ slightly from a stored one must find nothing. The fixture table
// is tested in every build, while the program's own table is skipped when no page files were
// staged.
const AssetSlot* find_fixture_asset(const char* path, std::size_t length);  // generated for these tests
}

namespace {

using tavrel::desktop::config::AssetTable;
namespace fs = std::filesystem;

std::string bytes_of(const fs::path& path) {
    // Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
    // cannot be opened gives an empty text here, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Table path of every file below the folder, with its bytes.
std::vector<std::pair<std::string, std::string>> files_below(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    // The directory iterator would throw on an absent folder. The empty list returned instead is
    // what lets the program page test skip itself.
    if (!fs::is_directory(folder)) return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            // Table paths start with a slash and use forward slashes on every platform: a file
            // "b.css" in the subfolder "a" becomes "/a/b.css".
            files.emplace_back("/" + fs::relative(entry.path(), folder).generic_string(), bytes_of(entry.path()));
        }
    }
    return files;
}

void expect_table_holds(const AssetTable& table, const fs::path& staging) {
    for (const auto& [path, bytes] : files_below(staging)) {
        std::optional<std::string> stored = table.file(path);
        // A failed ASSERT leaves only this helper, so the calling test goes on after it.
        ASSERT_TRUE(stored) << path;
        EXPECT_EQ(*stored, bytes) << path;
        EXPECT_TRUE(table.contains(path)) << path;
    }
}

TEST(AssetTable, FixtureFilesStagedFromTheSourceFolderComeBackWhole) {
    const AssetTable table(tavrel::desktop::config::find_fixture_asset);
    // Nested, empty and binary files included: the staging holds exactly the source folder.
    auto source = files_below(TAVREL_FIXTURE_SOURCE);
    auto staged = files_below(TAVREL_FIXTURE_STAGING);
    // Directory iteration has no specified order, so both lists are sorted before they are
    // compared.
    std::sort(source.begin(), source.end());
    std::sort(staged.begin(), staged.end());
    ASSERT_EQ(staged, source);
    // Two empty or absent folders would also compare equal; the fixed count rules that out.
    ASSERT_EQ(staged.size(), 4u);
    expect_table_holds(table, TAVREL_FIXTURE_STAGING);
}

TEST(AssetTable, UnknownAndNearMissPathsAreAbsent) {
    const AssetTable table(tavrel::desktop::config::find_fixture_asset);
    // The length of 12 covers the 11 characters of the path and the NUL after them. Without it the
    // text would end at the NUL and be the valid path.
    const std::string with_nul("/index.html\0", 12);
    // The lookup is by exact text: prefixes, folders, other letter case, doubled slashes and dot
    // segments are not resolved to a stored file.
    for (const std::string& path : {std::string(""), std::string("/"), std::string("index.html"),
                                    std::string("/index.htm"), std::string("/index.html/"), std::string("/INDEX.HTML"),
                                    std::string("/index.html "), std::string("//index.html"), std::string("/nested"),
                                    std::string("/nested/"), std::string("/style.css"), std::string("/nested/style.cs"),
                                    std::string("/nested/../index.html"), std::string("/./index.html"), with_nul}) {
        EXPECT_FALSE(table.file(path)) << path;
        EXPECT_FALSE(table.contains(path)) << path;
    }
}

TEST(AssetTable, ProgramPageFilesComeBackAsStaged) {
    if (files_below(TAVREL_UI_STAGING).empty()) GTEST_SKIP() << "no page files staged in " << TAVREL_UI_STAGING;
    const AssetTable table = tavrel::desktop::config::page_assets();
    expect_table_holds(table, TAVREL_UI_STAGING);
    for (const char* path : {"/index.htm", "index.html", "/Index.html", "/brand", "/brand/", "/app-icon.png"}) {
        EXPECT_FALSE(table.file(path)) << path;
    }
}

}  // namespace
