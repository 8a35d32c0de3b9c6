// Publication of a verified output: the exclusive copy in 1 MiB steps and the in-place
// rename pair, on their own.
#include "core/publish.hpp"
#include "test_shell.hpp"

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// A file system that can neither rename without replacing nor link.
int refused_rename(const fs::path&, const fs::path&) { return EOPNOTSUPP; }

class PublishCopy : public testing::Test {
protected:
    TempDir folder;
    std::atomic<bool> cancel{false};
    PublishHooks fallback;  // forces the byte copy

    PublishCopy() { fallback.rename_into_place = refused_rename; }
};

TEST_F(PublishCopy, RenamesTheVerifiedOutputIntoPlace) {
    const std::string bytes = pattern_bytes(kCopyChunkBytes + 7);
    write_text(folder / ".tavrel-1.mov", bytes);
    struct stat before {};
    ASSERT_EQ(::stat((folder / ".tavrel-1.mov").c_str(), &before), 0);
    EXPECT_EQ(text_of(publish_copy(folder / ".tavrel-1.mov", folder / "out.mov", cancel, unchanged)), "");
    struct stat after {};
    ASSERT_EQ(::stat((folder / "out.mov").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, not a copy of it
    EXPECT_EQ(read_text(folder / "out.mov"), bytes);
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"out.mov"});
}

TEST_F(PublishCopy, FallbackCopiesEveryByteAcrossChunkBoundaries) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kCopyChunkBytes, kCopyChunkBytes * 2 + 7}) {
        const std::string bytes = pattern_bytes(size);
        const fs::path temporary = folder / ("t" + std::to_string(size));
        const fs::path final_path = folder / ("f" + std::to_string(size));
        write_text(temporary, bytes);
        EXPECT_EQ(text_of(publish_copy(temporary, final_path, cancel, unchanged, fallback)), "");
        EXPECT_EQ(read_text(final_path), bytes) << size;
        EXPECT_EQ(read_text(temporary), bytes);
    }
    for (const std::string& name : folder_names(folder.path())) EXPECT_NE(name.rfind(".tavrel-", 0), 0u) << name;
}

TEST_F(PublishCopy, FallbackNeverShowsAPartialFileAtTheFinalName) {
    write_text(folder / "t.mov", pattern_bytes(kCopyChunkBytes * 3));
    std::vector<std::uintmax_t> final_sizes;
    std::vector<std::uintmax_t> copy_sizes;
    fallback.after_copy_step = [&](std::uint64_t) {
        final_sizes.push_back(fs::file_size(folder / "out.mov"));
        for (const std::string& name : folder_names(folder.path())) {
            if (name.rfind(".tavrel-", 0) == 0) copy_sizes.push_back(fs::file_size(folder / name));
        }
    };
    EXPECT_EQ(text_of(publish_copy(folder / "t.mov", folder / "out.mov", cancel, unchanged, fallback)), "");
    // Half-way the final name is only an empty reservation; the bytes grow under a hidden name.
    ASSERT_EQ(final_sizes.size(), 3u);
    for (const std::uintmax_t size : final_sizes) EXPECT_EQ(size, 0u);
    EXPECT_EQ(copy_sizes, (std::vector<std::uintmax_t>{kCopyChunkBytes, kCopyChunkBytes * 2, kCopyChunkBytes * 3}));
    EXPECT_EQ(fs::file_size(folder / "out.mov"), kCopyChunkBytes * 3);
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"out.mov", "t.mov"}));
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
    for (const PublishHooks& hooks : {PublishHooks{}, fallback}) {
        write_text(folder / "t.mov", "new");
        write_text(folder / "out.mov", "existing");
        fs::remove(folder / "dangling.mov");
        fs::create_symlink(folder / "elsewhere.mov", folder / "dangling.mov");
        EXPECT_EQ(text_of(publish_copy(folder / "t.mov", folder / "out.mov", cancel, unchanged, hooks)),
                  "File exists (os error 17)");
        EXPECT_EQ(read_text(folder / "out.mov"), "existing");
        // A link is an existing name too, even when it leads nowhere.
        EXPECT_EQ(text_of(publish_copy(folder / "t.mov", folder / "dangling.mov", cancel, unchanged, hooks)),
                  "File exists (os error 17)");
        EXPECT_FALSE(fs::exists(folder / "elsewhere.mov"));
        EXPECT_EQ(read_text(folder / "t.mov"), "new");
    }
}

TEST_F(PublishCopy, AnyFailureLeavesNoFinalFile) {
    for (const PublishHooks& hooks : {PublishHooks{}, fallback}) {
        write_text(folder / "t.mov", pattern_bytes(kCopyChunkBytes * 3));
        EXPECT_EQ(text_of(publish_copy(folder / "t.mov", folder / "changed.mov", cancel,
                                       [] { return Status(error("Source changed since import.")); }, hooks)),
                  "Source changed since import.");
        EXPECT_FALSE(fs::exists(folder / "changed.mov"));

        EXPECT_EQ(text_of(publish_copy(folder / "missing.mov", folder / "nothing.mov", cancel, unchanged, hooks)),
                  "No such file or directory (os error 2)");
        EXPECT_FALSE(fs::exists(folder / "nothing.mov"));
        EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"t.mov"});
    }
}

TEST_F(PublishCopy, CancelBeforePublishingLeavesNoFinalFile) {
    write_text(folder / "t.mov", "small");
    PublishHooks cancel_first;
    cancel_first.before_move_into_place = [&] { cancel = true; };
    EXPECT_EQ(text_of(publish_copy(folder / "t.mov", folder / "out.mov", cancel, unchanged, cancel_first)),
              "Cancelled.");
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"t.mov"});
}

TEST_F(PublishCopy, CancelDuringOrAfterTheFallbackCopyLeavesNoFinalFile) {
    write_text(folder / "t.mov", pattern_bytes(kCopyChunkBytes * 3));
    for (const int cancel_at : {2, 3}) {  // 3: after the last step, before the rename
        cancel = false;
        int steps = 0;
        fallback.after_copy_step = [&](std::uint64_t) {
            if (++steps == cancel_at) cancel = true;
        };
        EXPECT_EQ(text_of(publish_copy(folder / "t.mov", folder / "cancelled.mov", cancel, unchanged, fallback)),
                  "Cancelled.");
        EXPECT_EQ(steps, cancel_at);
        EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"t.mov"});
    }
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

TEST(PublishReplace, TheNewFileKeepsTheSourcesModeAndExtendedAttributes) {
    TempDir folder;
    write_text(folder / "clip.mov", "original");
    write_text(folder / ".tavrel-1.mov", "written");
    ASSERT_EQ(::chmod((folder / "clip.mov").c_str(), 0600), 0);
    const std::string value = "camera A";
    const bool has_xattr =
        ::setxattr((folder / "clip.mov").c_str(), "user.tavrel.test", value.data(), value.size(), 0) == 0;
    EXPECT_EQ(text_of(publish_replace(folder / "clip.mov", folder / ".tavrel-1.mov", folder / "clip.mov.backup")), "");
    struct stat published {};
    ASSERT_EQ(::stat((folder / "clip.mov").c_str(), &published), 0);
    EXPECT_EQ(published.st_mode & 07777, 0600u);
    EXPECT_EQ(read_text(folder / "clip.mov"), "written");
    if (!has_xattr) GTEST_SKIP() << "no user extended attributes here";
    char copied[64] = {};
    const ssize_t size = ::getxattr((folder / "clip.mov").c_str(), "user.tavrel.test", copied, sizeof copied);
    EXPECT_EQ(std::string(copied, size > 0 ? static_cast<std::size_t>(size) : 0), value);
}

}  // namespace
}  // namespace tavrel::desktop::test
