#include "common/folder_sync.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/os_error.hpp"

namespace tavrel {

Result<UniqueFd> open_parent_folder(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder one may write in but not list still serves the *at calls.
    if (!fd.is_open() && errno == EACCES) fd = UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.is_open()) return error(os_error_text(errno));
    return fd;
}

Status sync_folder(int folder_fd) {
    // Opened without read access (see above): the system allows no flush through it.
    const int flags = ::fcntl(folder_fd, F_GETFL);
    if (flags != -1 && (flags & O_PATH) != 0) return success();
    if (::fsync(folder_fd) == 0) return success();
    const int failed = errno;
    // Some file systems keep no folder state to flush and say so; nothing is lost there.
    if (failed == EINVAL || failed == EROFS) return success();
    return error(os_error_text(failed));
}

Status sync_parent_folder(const std::filesystem::path& path) {
    Result<UniqueFd> folder = open_parent_folder(path);
    if (!folder) return error(folder.error());
    return sync_folder(folder.value().get());
}

}  // namespace tavrel
