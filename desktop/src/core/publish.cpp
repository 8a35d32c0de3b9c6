#include "core/publish.hpp"

#include "common/file_io.hpp"
#include "common/os_error.hpp"
#include "common/unique_fd.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::desktop {

namespace {

std::mutex hooks_mutex;
PublishTestHooks hooks;

PublishTestHooks current_hooks() {
    std::lock_guard lock(hooks_mutex);
    return hooks;
}

std::string copy_into_new_output(const std::filesystem::path& temporary_path, int out,
                                 const std::atomic<bool>& cancel_requested,
                                 const std::function<std::string()>& source_unchanged) {
    const UniqueFd in(::open(temporary_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.is_open()) return os_error_text(errno);
    FileCopier copier(in.get(), out, kCopyChunkBytes);
    const PublishTestHooks test_hooks = current_hooks();
    std::uint64_t copied = 0;
    for (;;) {
        if (cancel_requested.load()) return "Cancelled.";
        const Result<std::size_t> count = copier.copy_step(copied, kCopyChunkBytes);
        if (!count) return count.error();
        if (count.value() == 0) break;
        copied += count.value();
        if (test_hooks.after_copy_step) test_hooks.after_copy_step(copied);
    }
    while (::fsync(out) != 0) {
        if (errno != EINTR) return os_error_text(errno);
    }
    if (std::string changed = source_unchanged(); !changed.empty()) return changed;
    if (cancel_requested.load()) return "Cancelled.";
    return {};
}

}  // namespace

void set_publish_test_hooks(PublishTestHooks replacement) {
    std::lock_guard lock(hooks_mutex);
    hooks = std::move(replacement);
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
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

std::string publish_copy(const std::filesystem::path& temporary_path, const std::filesystem::path& final_path,
                         const std::atomic<bool>& cancel_requested,
                         const std::function<std::string()>& source_unchanged) {
    UniqueFd out(::open(final_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.is_open()) return os_error_text(errno);
    std::string failure = copy_into_new_output(temporary_path, out.get(), cancel_requested, source_unchanged);
    const int close_failed = out.close();
    if (failure.empty() && close_failed != 0) failure = os_error_text(close_failed);
    if (!failure.empty()) ::unlink(final_path.c_str());
    return failure;
}

std::string publish_replace(const std::filesystem::path& source_path, const std::filesystem::path& temporary_path,
                            const std::filesystem::path& backup_path) {
    if (int failed = rename_no_replace(source_path, backup_path)) return os_error_text(failed);
    if (const PublishTestHooks test_hooks = current_hooks(); test_hooks.before_move_into_place)
        test_hooks.before_move_into_place();
    const int move_failed = rename_no_replace(temporary_path, source_path);
    if (move_failed == 0) return {};
    const std::string move_error = os_error_text(move_failed);
    const int restore_failed = rename_no_replace(backup_path, source_path);
    if (restore_failed == 0) return move_error;
    return move_error + "; restore failed: " + os_error_text(restore_failed) + ". Original is safe at " +
           backup_path.string();
}

}  // namespace tavrel::desktop
