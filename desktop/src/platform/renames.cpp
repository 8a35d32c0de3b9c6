#include "platform/renames.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::desktop::platform {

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

int link_errno(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int exchange_errno(const std::filesystem::path& a, const std::filesystem::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The name still holds the reservation as it was made: the same file, empty and unwritten.
bool still_reserved(const std::filesystem::path& name, const struct stat& reservation) {
    struct stat now {};
    return ::lstat(name.c_str(), &now) == 0 && now.st_dev == reservation.st_dev && now.st_ino == reservation.st_ino &&
           now.st_size == 0 && same_time(now.st_mtim, reservation.st_mtim) &&
           same_time(now.st_ctim, reservation.st_ctim);
}

}  // namespace

int rename_into_reservation_errno(const std::filesystem::path& from, const std::filesystem::path& to,
                                  const std::function<void()>& reserved) {
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    struct stat reservation {};
    const int described = ::fstat(fd, &reservation) == 0 ? 0 : errno;
    ::close(fd);
    if (described != 0) {
        ::unlink(to.c_str());
        return described;
    }
    if (reserved) reserved();
    if (!still_reserved(to, reservation)) return EEXIST;
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    const int failed = errno;
    if (still_reserved(to, reservation)) ::unlink(to.c_str());
    return failed;
}

}  // namespace tavrel::desktop::platform
