#include "common/folder_sync.hpp"

#include <gtest/gtest.h>

#include "test_files.hpp"

namespace tavrel {
namespace {

TEST(SyncParentFolder, FlushesTheFolderOfAPathOrOfABareName) {
    test::TempDir dir;
    test::write_file(dir / "movie.mov", {1});
    const Status by_path = sync_parent_folder(dir / "movie.mov");
    EXPECT_TRUE(by_path) << by_path.error();

    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const Status bare = sync_parent_folder("movie.mov");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(bare) << bare.error();
}

TEST(SyncParentFolder, AMissingFolderFailsWithTheSystemText) {
    test::TempDir dir;
    const Status missing = sync_parent_folder(dir / "gone" / "movie.mov");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(SyncParentFolder, AFileInPlaceOfTheFolderFails) {
    test::TempDir dir;
    test::write_file(dir / "plain", {1});
    const Status not_folder = sync_parent_folder(dir / "plain" / "movie.mov");
    ASSERT_FALSE(not_folder);
    EXPECT_EQ(not_folder.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace tavrel
