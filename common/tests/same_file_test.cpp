#include "common/same_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "test_files.hpp"

namespace tavrel {
namespace {

struct stat info_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

TEST(RemoveIfSameFile, RemovesTheFileItWasGivenAndNothingPutInItsPlace) {
    test::TempDir dir;
    test::write_file(dir / "made", {1});
    const struct stat made = info_of(dir / "made");

    // Someone else's file now has the name: it stays, and so does the one moved away.
    std::filesystem::rename(dir / "made", dir / "moved");
    test::write_file(dir / "made", {2});
    remove_if_same_file(AT_FDCWD, (dir / "made").c_str(), made.st_dev, made.st_ino);
    EXPECT_TRUE(std::filesystem::exists(dir / "made"));
    EXPECT_TRUE(std::filesystem::exists(dir / "moved"));

    // A link to the file is not the file.
    std::filesystem::create_symlink(dir / "moved", dir / "link");
    remove_if_same_file(AT_FDCWD, (dir / "link").c_str(), made.st_dev, made.st_ino);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));

    // Relative to an open folder, the name that still names the file goes.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    remove_if_same_file(folder, "moved", made.st_dev, made.st_ino);
    ::close(folder);
    EXPECT_FALSE(std::filesystem::exists(dir / "moved"));
}

TEST(RemoveIfSameFile, LeavesErrnoAsItWas) {
    test::TempDir dir;
    errno = EINTR;
    remove_if_same_file(AT_FDCWD, (dir / "missing").c_str(), 0, 0);
    EXPECT_EQ(errno, EINTR);
}

}  // namespace
}  // namespace tavrel
