// Publication of a verified output: the exclusive copy in 1 MiB steps and the in-place
// rename pair, on their own.
#include "core/publish.hpp"
#include "test_shell.hpp"

#include <atomic>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tavrel::desktop::test {
namespace {

namespace fs = std::filesystem;

std::string pattern_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k * 131 + k / 4096) & 0xFF);
    return bytes;
}

const auto unchanged = [] { return success(); };

// The failure text of a step, empty on success.
std::string text_of(const Status& status) { return status ? std::string() : status.error(); }

class PublishCopy : public testing::Test {
protected:
    TempDir folder;
    std::atomic<bool> cancel{false};
};

TEST_F(PublishCopy, CopiesEveryByteAcrossChunkBoundaries) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kCopyChunkBytes, kCopyChunkBytes * 2 + 7}) {
        const std::string bytes = pattern_bytes(size);
        const fs::path temporary = folder / ("t" + std::to_string(size));
        const fs::path final_path = folder / ("f" + std::to_string(size));
        write_text(temporary, bytes);
        EXPECT_EQ(text_of(publish_copy(temporary, final_path, cancel, unchanged)), "");
        EXPECT_EQ(read_text(final_path), bytes) << size;
        EXPECT_EQ(read_text(temporary), bytes);
    }
}

TEST_F(PublishCopy, CopiesBetweenFileSystemsThroughTheBuffer) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    char pattern[] = "/dev/shm/tavrel-publish-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string bytes = pattern_bytes(kCopyChunkBytes + 12345);
    write_text(pattern, bytes);
    const std::string failure = text_of(publish_copy(pattern, folder / "out.mov", cancel, unchanged));
    ::unlink(pattern);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(read_text(folder / "out.mov"), bytes);
}

TEST_F(PublishCopy, NeverWritesOverAnExistingFile) {
    write_text(folder / "t.mov", "new");
    write_text(folder / "out.mov", "existing");
    fs::create_symlink(folder / "elsewhere.mov", folder / "dangling.mov");
    EXPECT_EQ(text_of(publish_copy(folder / "t.mov", folder / "out.mov", cancel, unchanged)), "File exists (os error 17)");
    EXPECT_EQ(read_text(folder / "out.mov"), "existing");
    // A link is an existing name too, even when it leads nowhere.
    EXPECT_EQ(text_of(publish_copy(folder / "t.mov", folder / "dangling.mov", cancel, unchanged)),
              "File exists (os error 17)");
    EXPECT_FALSE(fs::exists(folder / "elsewhere.mov"));
}

TEST_F(PublishCopy, AnyFailureRemovesTheNewFile) {
    write_text(folder / "t.mov", pattern_bytes(kCopyChunkBytes * 3));
    EXPECT_EQ(text_of(publish_copy(folder / "t.mov", folder / "changed.mov", cancel,
                                   [] { return Status(error("Source changed since import.")); })),
              "Source changed since import.");
    EXPECT_FALSE(fs::exists(folder / "changed.mov"));

    EXPECT_EQ(text_of(publish_copy(folder / "missing.mov", folder / "nothing.mov", cancel, unchanged)),
              "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(folder / "nothing.mov"));

    int steps = 0;
    const PublishHooks cancel_at_second_step{[&](std::uint64_t) {
                                                 if (++steps == 2) cancel = true;
                                             },
                                             {}};
    EXPECT_EQ(text_of(publish_copy(folder / "t.mov", folder / "cancelled.mov", cancel, unchanged, cancel_at_second_step)),
              "Cancelled.");
    EXPECT_EQ(steps, 2);
    EXPECT_FALSE(fs::exists(folder / "cancelled.mov"));
}

TEST_F(PublishCopy, CancelAfterTheLastStepStillCounts) {
    write_text(folder / "t.mov", "small");
    const PublishHooks cancel_after_step{[&](std::uint64_t) { cancel = true; }, {}};
    EXPECT_EQ(text_of(publish_copy(folder / "t.mov", folder / "out.mov", cancel, unchanged, cancel_after_step)),
              "Cancelled.");
    EXPECT_FALSE(fs::exists(folder / "out.mov"));
}

TEST(RenameNoReplace, RefusesAnExistingTarget) {
    TempDir folder;
    write_text(folder / "a", "a");
    write_text(folder / "b", "b");
    EXPECT_EQ(text_of(rename_no_replace(folder / "a", folder / "b")), "File exists (os error 17)");
    EXPECT_EQ(read_text(folder / "a"), "a");
    EXPECT_EQ(read_text(folder / "b"), "b");
    EXPECT_EQ(text_of(rename_no_replace(folder / "a", folder / "c")), "");
    EXPECT_FALSE(fs::exists(folder / "a"));
    EXPECT_EQ(read_text(folder / "c"), "a");
}

TEST(PublishReplace, MovesTheSourceAsideAndTheOutputIn) {
    TempDir folder;
    write_text(folder / "clip.mov", "original");
    write_text(folder / ".tavrel-1.mov", "written");
    EXPECT_EQ(text_of(publish_replace(folder / "clip.mov", folder / ".tavrel-1.mov", folder / "clip.mov.backup")), "");
    EXPECT_EQ(read_text(folder / "clip.mov"), "written");
    EXPECT_EQ(read_text(folder / "clip.mov.backup"), "original");
    EXPECT_FALSE(fs::exists(folder / ".tavrel-1.mov"));
}

TEST(PublishReplace, ExistingBackupNameChangesNothing) {
    TempDir folder;
    write_text(folder / "clip.mov", "original");
    write_text(folder / ".tavrel-1.mov", "written");
    write_text(folder / "taken", "taken");
    EXPECT_EQ(text_of(publish_replace(folder / "clip.mov", folder / ".tavrel-1.mov", folder / "taken")),
              "File exists (os error 17)");
    EXPECT_EQ(read_text(folder / "clip.mov"), "original");
    EXPECT_EQ(read_text(folder / "taken"), "taken");
}

}  // namespace
}  // namespace tavrel::desktop::test
