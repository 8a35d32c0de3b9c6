#include "common/folder_sync.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/os_error.hpp"
#include "common/unique_fd.hpp"

namespace tavrel {

Status sync_parent_folder(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.is_open()) return error(os_error_text(errno));
    if (::fsync(fd.get()) != 0) {
        const int failed = errno;
        // Some file systems keep no folder state to flush and say so; nothing is lost there.
        if (failed != EINVAL && failed != EROFS) return error(os_error_text(failed));
    }
    return success();
}

}  // namespace tavrel
