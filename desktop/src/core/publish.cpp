#include "core/publish.hpp"

#include "core/output_naming.hpp"
#include "core/verify.hpp"
#include "common/file_io.hpp"
#include "common/folder_sync.hpp"
#include "common/os_error.hpp"
#include "common/output_mark.hpp"
#include "common/same_file.hpp"
#include "common/unique_fd.hpp"
#include "platform/file_attributes.hpp"
#include "platform/ownership.hpp"
#include "platform/renames.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::desktop {

namespace {

// The file system cannot rename without replacing (nor link), or the two names lie on
// different file systems: only a copy can publish there.
bool rename_refused(int failed) {
    return failed == EXDEV || failed == EPERM || failed == EOPNOTSUPP || failed == ENOSYS || failed == EINVAL;
}

// The file system gives no file a second name (or this one has as many as it can have).
bool links_refused(int failed) {
    return failed == EPERM || failed == EOPNOTSUPP || failed == ENOSYS || failed == EMLINK;
}

// The file system cannot swap two names.
bool exchange_refused(int failed) { return failed == EINVAL || failed == EOPNOTSUPP || failed == ENOSYS; }

Status status_of(int failed) { return failed == 0 ? success() : Status(error(os_error_text(failed))); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file at `path` (not through a link) is `file`.
bool names_file(const std::filesystem::path& path, const struct stat& file) {
    struct stat named {};
    return ::lstat(path.c_str(), &named) == 0 && same_file(named, file);
}

int exchange_step(const PublishHooks& hooks, const std::filesystem::path& a, const std::filesystem::path& b) {
    return hooks.exchange_names ? hooks.exchange_names(a, b) : platform::exchange_errno(a, b);
}

int no_replace_step(const PublishHooks& hooks, const std::filesystem::path& from, const std::filesystem::path& to) {
    return hooks.rename_no_replace ? hooks.rename_no_replace(from, to) : platform::rename_no_replace_errno(from, to);
}

// A rename that never replaces a file: the file system's own, or where it can neither rename
// without replacing nor link, a rename over a reservation of this program's.
int move_to_free_name(const PublishHooks& hooks, const std::filesystem::path& from, const std::filesystem::path& to,
                      const std::function<void()>& reserved = {}) {
    const int failed = no_replace_step(hooks, from, to);
    if (failed == EXDEV || !rename_refused(failed)) return failed;
    return platform::rename_into_reservation_errno(from, to, reserved);
}

Status changed_meanwhile(const std::filesystem::path& backup_path) {
    return error("Source changed while it was being replaced. Import it again. No output was published. "
                 "Original is safe at " + backup_path.string());
}

// The checks that must pass right before anything appears at a final name.
Status ready_to_publish(const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged) {
    if (Status unchanged = source_unchanged(); !unchanged) return unchanged;
    if (cancel_requested.load()) return error(kCancelledMessage);
    return success();
}

Status copy_in_steps(const std::filesystem::path& from, int out, const std::atomic<bool>& cancel_requested,
                     const PublishHooks& hooks) {
    const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.is_open()) return error(os_error_text(errno));
    FileCopier copier(in.get(), out, kCopyChunkBytes);
    std::uint64_t copied = 0;
    for (;;) {
        if (cancel_requested.load()) return error(kCancelledMessage);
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

// Removes `path` only while it still names `file`, never a file put there by others.
void remove_if_still(const std::filesystem::path& path, const struct stat& file) {
    remove_if_same_file(AT_FDCWD, path.c_str(), file.st_dev, file.st_ino);
}

// The last step of the copy fallback, which never replaces a file either. Not durable means not
// published: a failed flush takes the copy off the final name again.
Status move_copy_into_place(const std::filesystem::path& copy_path, const std::filesystem::path& final_path,
                            const struct stat& copy, const PublishHooks& hooks) {
    if (Status moved = status_of(move_to_free_name(hooks, copy_path, final_path, hooks.before_move_into_place)); !moved)
        return moved;
    const Status flushed = sync_parent_folder(final_path);
    if (!flushed) remove_if_still(final_path, copy);
    return flushed;
}

// The fallback where no rename can publish: the copy is written under a hidden name beside the
// final one, held as this program's own while it is written (one that a desktop leaves behind
// when it dies goes with the next batch into this folder), and renamed to the final name once
// complete. Nothing takes the final name before that: it is checked free before the copy, and the
// rename refuses it taken, where the file system cannot, through a reservation of the name.
Status publish_by_copy(const std::filesystem::path& temporary_path, const std::filesystem::path& final_path,
                       const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged,
                       const PublishHooks& hooks) {
    if (Status free = check_name_free(final_path); !free) return free;
    const std::filesystem::path copy_path = final_path.parent_path() / temporary_output_name(final_path);
    UniqueFd out(::open(copy_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.is_open()) return error(os_error_text(errno));
    platform::hold_file(out.get());
    (void)mark_as_output(out.get());
    struct stat copy {};
    Status published = ::fstat(out.get(), &copy) == 0 ? success() : Status(error(os_error_text(errno)));
    if (published) published = copy_in_steps(temporary_path, out.get(), cancel_requested, hooks);
    if (published) published = ready_to_publish(cancel_requested, source_unchanged);
    if (published) remove_output_mark(out.get());
    if (const int close_failed = out.close(); published && close_failed != 0)
        published = error(os_error_text(close_failed));
    if (published) published = move_copy_into_place(copy_path, final_path, copy, hooks);
    if (!published) remove_if_still(copy_path, copy);
    return published;
}

// The backup link goes again after a failed step, but only while the source still has its own
// name: otherwise the backup is the only name the source has left.
void unlink_backup_if_source_named(const std::filesystem::path& source_path, const std::filesystem::path& backup_path,
                                   const struct stat& source) {
    if (names_file(source_path, source)) remove_if_still(backup_path, source);
}

// After the output and the source's name swapped files: what came out must be the source, now
// under the output's hidden name. Then that name goes (the source keeps its backup name, or is
// moved to it). A version that another program saved at the source's name meanwhile is swapped
// back, and nothing is published.
Status settle_exchange(const std::filesystem::path& source_path, const std::filesystem::path& temporary_path,
                       const std::filesystem::path& backup_path, const struct stat& source, bool backup_linked,
                       const PublishHooks& hooks) {
    if (names_file(temporary_path, source)) {
        const int kept = backup_linked ? 0 : move_to_free_name(hooks, temporary_path, backup_path);
        if (backup_linked) remove_if_still(temporary_path, source);
        if (kept == 0) {
            (void)sync_parent_folder(source_path);
            return success();
        }
        if (exchange_step(hooks, temporary_path, source_path) == 0) {
            (void)sync_parent_folder(source_path);
            return status_of(kept);
        }
        return error(os_error_text(kept) + "; restore failed. Original is safe at " + temporary_path.string());
    }
    const int back = exchange_step(hooks, temporary_path, source_path);
    (void)sync_parent_folder(source_path);
    if (back != 0)
        return error("Source changed while it was being replaced; restore failed: " + os_error_text(back) +
                     ". The new version of the source is at " + temporary_path.string());
    return backup_linked ? changed_meanwhile(backup_path) : Status(error(kSourceChangedMessage));
}

// Where the file system has links but cannot swap names: the output is renamed over the source's
// name, once more checked to hold the source right before.
Status rename_over_linked_source(const std::filesystem::path& source_path, const std::filesystem::path& temporary_path,
                                 const std::filesystem::path& backup_path, const struct stat& source) {
    if (!names_file(source_path, source)) return changed_meanwhile(backup_path);
    const int failed = ::rename(temporary_path.c_str(), source_path.c_str()) == 0 ? 0 : errno;
    if (failed != 0) unlink_backup_if_source_named(source_path, backup_path, source);
    (void)sync_parent_folder(source_path);
    return status_of(failed);
}

// The source has its backup name as a second link: the output swaps names with the source, which
// the source's name holds until that instant.
Status replace_linked_source(const std::filesystem::path& source_path, const std::filesystem::path& temporary_path,
                             const std::filesystem::path& backup_path, const PublishHooks& hooks) {
    struct stat source {};
    if (::lstat(backup_path.c_str(), &source) != 0) return error(os_error_text(errno));
    (void)sync_parent_folder(source_path);
    if (hooks.before_move_into_place) hooks.before_move_into_place();
    const int exchanged = exchange_step(hooks, temporary_path, source_path);
    if (exchanged == 0) return settle_exchange(source_path, temporary_path, backup_path, source, true, hooks);
    if (exchange_refused(exchanged)) return rename_over_linked_source(source_path, temporary_path, backup_path, source);
    unlink_backup_if_source_named(source_path, backup_path, source);
    (void)sync_parent_folder(source_path);
    return status_of(exchanged);
}

// Where nothing better is possible: the source moves aside to its backup name and the output
// onto the source path; when the second move fails the source is moved back, or the text names
// where it now lies.
Status replace_by_moving_aside(const std::filesystem::path& source_path, const std::filesystem::path& temporary_path,
                               const std::filesystem::path& backup_path, const PublishHooks& hooks) {
    if (Status aside = status_of(move_to_free_name(hooks, source_path, backup_path)); !aside) return aside;
    (void)sync_parent_folder(source_path);
    if (hooks.before_move_into_place) hooks.before_move_into_place();
    const Status moved = status_of(move_to_free_name(hooks, temporary_path, source_path));
    const Status restored = moved ? moved : status_of(move_to_free_name(hooks, backup_path, source_path));
    (void)sync_parent_folder(source_path);
    if (restored) return moved;
    return error(moved.error() + "; restore failed: " + restored.error() + ". Original is safe at " +
                 backup_path.string());
}

// Without links: the output swaps names with the source in one step, so the source keeps its own
// name until that instant, and the source then moves from the output's hidden name to its backup
// name, which so never holds anything else. Where the file system cannot swap names, the source
// is moved aside instead.
Status replace_unlinked_source(const std::filesystem::path& source_path, const std::filesystem::path& temporary_path,
                               const std::filesystem::path& backup_path, const PublishHooks& hooks) {
    struct stat source {};
    if (::lstat(source_path.c_str(), &source) != 0) return error(os_error_text(errno));
    (void)sync_parent_folder(source_path);
    if (hooks.before_move_into_place) hooks.before_move_into_place();
    const int exchanged = exchange_step(hooks, temporary_path, source_path);
    if (exchanged == 0) return settle_exchange(source_path, temporary_path, backup_path, source, false, hooks);
    if (exchange_refused(exchanged)) return replace_by_moving_aside(source_path, temporary_path, backup_path, hooks);
    return status_of(exchanged);
}

}  // namespace

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return status_of(platform::rename_no_replace_errno(from, to));
}

Status check_name_free(const std::filesystem::path& path) {
    struct stat existing {};
    return ::lstat(path.c_str(), &existing) == 0 ? status_of(EEXIST) : success();
}

Status publish_copy(const std::filesystem::path& temporary_path, const std::filesystem::path& final_path,
                    const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged,
                    const PublishHooks& hooks) {
    if (hooks.before_move_into_place) hooks.before_move_into_place();
    if (Status ready = ready_to_publish(cancel_requested, source_unchanged); !ready) return ready;
    const int failed = no_replace_step(hooks, temporary_path, final_path);
    if (failed == 0) {
        const Status flushed = sync_parent_folder(final_path);
        // Not durable means not published: the verified bytes go back where the batch removes them.
        if (!flushed && platform::rename_no_replace_errno(final_path, temporary_path) != 0) ::unlink(final_path.c_str());
        return flushed;
    }
    if (!rename_refused(failed)) return status_of(failed);
    return publish_by_copy(temporary_path, final_path, cancel_requested, source_unchanged, hooks);
}

Status publish_replace(const std::filesystem::path& source_path, const std::filesystem::path& temporary_path,
                       const std::filesystem::path& backup_path, const PublishHooks& hooks) {
    if (Status kept = platform::copy_file_attributes(source_path, temporary_path); !kept) return kept;
    const int linked =
        hooks.link_backup ? hooks.link_backup(source_path, backup_path) : platform::link_errno(source_path, backup_path);
    if (linked == 0) return replace_linked_source(source_path, temporary_path, backup_path, hooks);
    if (!links_refused(linked)) return status_of(linked);
    return replace_unlinked_source(source_path, temporary_path, backup_path, hooks);
}

}  // namespace tavrel::desktop
