/*
 * Runs the folder flush against real folders: one reached by a full path, one by a bare name, a
 * missing one, a plain file in its place, and one that may be written in but not listed. The last
 * case needs a user bound by permissions, so under root it runs in a child process whose exit code
 * carries the outcome.
 */
#include "common/folder_sync.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // A bare name has an empty parent path, which is opened as ".", hence the change of current
    // folder around this call.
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
    // The parent here is a regular file, which O_DIRECTORY refuses to open.
    const Status not_folder = sync_parent_folder(dir / "plain" / "movie.mov");
    ASSERT_FALSE(not_folder);
    EXPECT_EQ(not_folder.error(), "Not a directory (os error 20)");
}

// Creates a file in a folder through its open descriptor and flushes the folder; 0 on success.
int create_and_sync_in(const std::filesystem::path& folder_path) {
    // Only the parent is opened, so the file itself need not exist yet.
    Result<UniqueFd> folder = open_parent_folder(folder_path / "movie.mov");
    if (!folder) return 1;
    const UniqueFd file(::openat(folder.value().get(), "movie.mov", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.is_open()) return 2;
    return sync_folder(folder.value().get()) ? 0 : 3;
}

// A drop folder (write and search, no read), as a user without the right to override
// permissions meets it: root runs the check as the unprivileged user "nobody".
TEST(SyncParentFolder, AFolderThatCannotBeListedStillServesCreation) {
    test::TempDir dir;
    const std::filesystem::path drop = dir / "drop";
    std::filesystem::create_directory(drop);
    // Without the read permission the first open fails with EACCES and the O_PATH one takes over;
    // sync_folder then passes without a flush.
    std::filesystem::permissions(drop, std::filesystem::perms::owner_write | std::filesystem::perms::owner_exec);
    int outcome = 0;
    if (::geteuid() != 0) {
        outcome = create_and_sync_in(drop);
    } else {
        constexpr uid_t nobody = 65534;
        // The other user has to pass through the temporary folder to reach the one inside it.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
        ASSERT_EQ(::chown(drop.c_str(), nobody, nobody), 0);
        // Giving up root cannot be undone in the process, so only a child does it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first: once the user is changed, the right to change the group is
            // gone.
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(9);
            ::_exit(create_and_sync_in(drop));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        outcome = WEXITSTATUS(status);
    }
    EXPECT_EQ(outcome, 0) << "1: folder not opened, 2: file not created, 3: flush failed, 9: no user switch";
    std::filesystem::permissions(drop, std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace tavrel
