/*
 * Looks up what a name stands for at this moment and compares it by device and inode, without
 * following a link in the last component. Both functions put errno back, so a missing name leaves
 * no trace for the caller.
 */
#include "common/same_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

std::optional<FileId> file_id_at(int folder_fd, const char* name) noexcept {
    const int saved_errno = errno;
    struct stat named {};
    const bool found = ::fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0;
    errno = saved_errno;
    if (!found) return std::nullopt;
    return file_id_of(named);
}

void remove_if_same_file(int folder_fd, const char* name, dev_t device, ino_t inode) noexcept {
    const int saved_errno = errno;
    struct stat named {};
    if (::fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == device && named.st_ino == inode)
        ::unlinkat(folder_fd, name, 0);
    errno = saved_errno;
}

}  // namespace tavrel
