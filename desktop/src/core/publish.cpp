#include "core/publish.hpp"

#include "common/file_io.hpp"
#include "common/os_error.hpp"
#include "common/unique_fd.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tavrel::desktop {

namespace {

constexpr const char* kCancelledText = "Cancelled.";

Status copy_into_new_output(const std::filesystem::path& temporary_path, int out,
                            const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged,
                            const PublishHooks& hooks) {
    const UniqueFd in(::open(temporary_path.c_str(), O_RDONLY | O_CLOEXEC));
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
    if (Status unchanged = source_unchanged(); !unchanged) return unchanged;
    if (cancel_requested.load()) return error(kCancelledText);
    return success();
}

}  // namespace

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return success();
    const int failed = errno;
    if (failed != EINVAL && failed != ENOSYS && failed != EOPNOTSUPP) return error(os_error_text(failed));
    // A file system without the flag: a hard link also refuses an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) return error(os_error_text(errno));
    if (::unlink(from.c_str()) != 0) {
        const int unlink_failed = errno;
        ::unlink(to.c_str());
        return error(os_error_text(unlink_failed));
    }
    return success();
}

Status publish_copy(const std::filesystem::path& temporary_path, const std::filesystem::path& final_path,
                    const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged,
                    const PublishHooks& hooks) {
    UniqueFd out(::open(final_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.is_open()) return error(os_error_text(errno));
    Status copied = copy_into_new_output(temporary_path, out.get(), cancel_requested, source_unchanged, hooks);
    const int close_failed = out.close();
    if (copied && close_failed != 0) copied = error(os_error_text(close_failed));
    if (!copied) ::unlink(final_path.c_str());
    return copied;
}

Status publish_replace(const std::filesystem::path& source_path, const std::filesystem::path& temporary_path,
                       const std::filesystem::path& backup_path, const PublishHooks& hooks) {
    if (Status aside = rename_no_replace(source_path, backup_path); !aside) return aside;
    if (hooks.before_move_into_place) hooks.before_move_into_place();
    const Status moved = rename_no_replace(temporary_path, source_path);
    if (moved) return moved;
    const Status restored = rename_no_replace(backup_path, source_path);
    if (restored) return moved;
    return error(moved.error() + "; restore failed: " + restored.error() + ". Original is safe at " +
                 backup_path.string());
}

}  // namespace tavrel::desktop
