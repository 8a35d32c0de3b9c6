#include "core/publish.hpp"

#include "common/file_io.hpp"
#include "common/folder_sync.hpp"
#include "common/os_error.hpp"
#include "common/unique_fd.hpp"
#include "platform/file_attributes.hpp"
#include "platform/unique_id.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::desktop {

namespace {

constexpr const char* kCancelledText = "Cancelled.";

// The file system cannot rename without replacing (nor link), or the two names lie on
// different file systems: only a copy can publish there.
bool rename_refused(int failed) {
    return failed == EXDEV || failed == EPERM || failed == EOPNOTSUPP || failed == ENOSYS || failed == EINVAL;
}

// The checks that must pass right before anything appears at a final name.
Status ready_to_publish(const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged) {
    if (Status unchanged = source_unchanged(); !unchanged) return unchanged;
    if (cancel_requested.load()) return error(kCancelledText);
    return success();
}

Status copy_in_steps(const std::filesystem::path& from, int out, const std::atomic<bool>& cancel_requested,
                     const PublishHooks& hooks) {
    const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.is_open()) return error(os_error_text(errno));
    FileCopier copier(in.get(), out, kCopyChunkBytes);
    std::uint64_t copied = 0;
    for (;;) {
        if (cancel_requested.load()) return error(kCancelledText);
        const Result<std::size_t> count = copier.copy_step(copied, kCopyChunkBytes);
        if (!count) return error(count.error());
        if (count.value() == 0) break;
        copied += count.value();
        if (hooks.after_copy_step) hooks.after_copy_step(copied);
    }
    while (::fsync(out) != 0) {
        if (errno != EINTR) return error(os_error_text(errno));
    }
    return success();
}

// Removes `path` only while it still names the file open as `fd`, never a file put there by others.
void remove_if_still(const std::filesystem::path& path, int fd) {
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0) return;
    if (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) ::unlink(path.c_str());
}

// The fallback where no rename can publish: the final name is reserved exclusively (an empty
// file), the copy is written under a temporary name beside it and renamed over the reservation
// once complete, so the final name never holds a partial movie.
Status publish_by_copy(const std::filesystem::path& temporary_path, const std::filesystem::path& final_path,
                       const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged,
                       const PublishHooks& hooks) {
    const UniqueFd reserved(::open(final_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!reserved.is_open()) return error(os_error_text(errno));
    const std::filesystem::path copy_path =
        final_path.parent_path() / (".tavrel-" + platform::unique_id() + final_path.extension().string());
    UniqueFd out(::open(copy_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.is_open()) {
        const int failed = errno;
        remove_if_still(final_path, reserved.get());
        return error(os_error_text(failed));
    }
    Status published = copy_in_steps(temporary_path, out.get(), cancel_requested, hooks);
    if (published) published = ready_to_publish(cancel_requested, source_unchanged);
    if (const int close_failed = out.close(); published && close_failed != 0)
        published = error(os_error_text(close_failed));
    if (published && ::rename(copy_path.c_str(), final_path.c_str()) != 0) published = error(os_error_text(errno));
    if (published) published = sync_parent_folder(final_path);
    if (!published) {
        ::unlink(copy_path.c_str());
        remove_if_still(final_path, reserved.get());
    }
    return published;
}

}  // namespace

int rename_no_replace_errno(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int failed = errno;
    if (failed != EINVAL && failed != ENOSYS && failed != EOPNOTSUPP) return failed;
    // A file system without the flag: a hard link also refuses an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int unlink_failed = errno;
        ::unlink(to.c_str());
        return unlink_failed;
    }
    return 0;
}

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int failed = rename_no_replace_errno(from, to);
    return failed == 0 ? success() : Status(error(os_error_text(failed)));
}

Status publish_copy(const std::filesystem::path& temporary_path, const std::filesystem::path& final_path,
                    const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged,
                    const PublishHooks& hooks) {
    if (hooks.before_move_into_place) hooks.before_move_into_place();
    if (Status ready = ready_to_publish(cancel_requested, source_unchanged); !ready) return ready;
    const int failed = hooks.rename_into_place ? hooks.rename_into_place(temporary_path, final_path)
                                               : rename_no_replace_errno(temporary_path, final_path);
    if (failed == 0) {
        const Status flushed = sync_parent_folder(final_path);
        // Not durable means not published: the verified bytes go back where the batch removes them.
        if (!flushed && rename_no_replace_errno(final_path, temporary_path) != 0) ::unlink(final_path.c_str());
        return flushed;
    }
    if (!rename_refused(failed)) return error(os_error_text(failed));
    return publish_by_copy(temporary_path, final_path, cancel_requested, source_unchanged, hooks);
}

Status publish_replace(const std::filesystem::path& source_path, const std::filesystem::path& temporary_path,
                       const std::filesystem::path& backup_path, const PublishHooks& hooks) {
    if (Status kept = platform::copy_file_attributes(source_path, temporary_path); !kept) return kept;
    if (Status aside = rename_no_replace(source_path, backup_path); !aside) return aside;
    if (hooks.before_move_into_place) hooks.before_move_into_place();
    const Status moved = rename_no_replace(temporary_path, source_path);
    // The flush after a move that went through is best effort: undoing a finished swap to
    // report it would put more at risk than it saves.
    if (moved) {
        (void)sync_parent_folder(source_path);
        return moved;
    }
    const Status restored = rename_no_replace(backup_path, source_path);
    if (restored) {
        (void)sync_parent_folder(source_path);
        return moved;
    }
    return error(moved.error() + "; restore failed: " + restored.error() + ". Original is safe at " +
                 backup_path.string());
}

}  // namespace tavrel::desktop
