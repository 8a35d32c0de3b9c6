/*
 * Wraps single file system calls so that each answers with 0 or the errno of its failure instead
 * of -1 and a global. Taking a name is a two-part affair: one function creates an empty file and
 * records its stat data, and another later compares the name with that record to see whether
 * anyone has touched it.
 */
#include "platform/renames.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace tavrel::desktop::platform {

namespace {

// The argument, and so the system call in it, is evaluated first; errno is then read before
// another call can change it.
int errno_of(int result) { return result == 0 ? 0 : errno; }

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

int rename_no_replace_errno(const std::filesystem::path& from, const std::filesystem::path& to) {
    return errno_of(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}

int rename_errno(const std::filesystem::path& from, const std::filesystem::path& to) {
    return errno_of(::rename(from.c_str(), to.c_str()));
}

int link_errno(const std::filesystem::path& from, const std::filesystem::path& to) {
    return errno_of(::link(from.c_str(), to.c_str()));
}

// For descriptor 7 the source is "/proc/self/fd/7", and AT_SYMLINK_FOLLOW makes linkat go through
// that entry to the open file itself.
int link_open_file_errno(int fd, const std::filesystem::path& to) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // Saved because the access() check below may overwrite errno.
    const int failed = errno;
    // Without /proc the descriptor itself serves, where the system allows that.
    if (failed == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
        return errno_of(::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH));
    return failed;
}

int exchange_errno(const std::filesystem::path& a, const std::filesystem::path& b) {
    return errno_of(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
}

int reserve_name_errno(const std::filesystem::path& to, struct stat& made) {
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    const int described = errno_of(::fstat(fd, &made));
    ::close(fd);
    // Without its description the file could not be recognised later, so the name is given up
    // again.
    if (described != 0) ::unlink(to.c_str());
    return described;
}

bool holds_untouched_reservation(const std::filesystem::path& name, const struct stat& made) {
    struct stat now {};
    // lstat compares a symbolic link put at the name as itself, not its target. The change time
    // also reveals what size and modification time miss, such as a chmod.
    return ::lstat(name.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino &&
           now.st_size == 0 && same_time(now.st_mtim, made.st_mtim) && same_time(now.st_ctim, made.st_ctim);
}

}  // namespace tavrel::desktop::platform
