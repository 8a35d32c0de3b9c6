/*
 * Checks path comparison and its hash on plain text, and resolution on a real folder and a link to
 * it.
 */
#include "common/real_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_files.hpp"

namespace tavrel {
namespace {

TEST(SamePath, IgnoresRepeatedAndTrailingSeparatorsButNotCase) {
    EXPECT_TRUE(same_path("/a//b/c.mov", "/a/b/c.mov"));
    EXPECT_TRUE(same_path("/a/b/", "/a/b"));
    EXPECT_FALSE(same_path("/a/B/c.mov", "/a/b/c.mov"));
    // Components are compared whole, so a name that merely begins with the other is different.
    EXPECT_FALSE(same_path("/a/b/c.mov", "/a/b/c.mov.x"));
}

TEST(SamePath, HashAgreesWithEquality) {
    EXPECT_EQ(SamePathHash{}("/a//b/c.mov/"), SamePathHash{}("/a/b/c.mov"));
}

TEST(RealPath, ResolvesLinksAndDotsOrGivesTheSystemText) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    // The link resolves to "real" before ".." is applied, which leads back to the temporary folder
    // and then into "real" again.
    const Result<std::filesystem::path> canonical = real_path(dir.path() / "link" / "." / ".." / "real");
    ASSERT_TRUE(canonical) << canonical.error();
    // The expected side is made canonical too, as the temporary folder's own path may contain
    // links.
    EXPECT_EQ(canonical.value(), std::filesystem::canonical(dir / "real"));

    const Result<std::filesystem::path> missing = real_path(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tavrel
