/*
 * Reads a file's identity, size and times with a single statx call and converts the times to one
 * unit. A path and an open descriptor share stamp_at, differing only in the arguments they pass.
 */
#include "platform/file_stamp.hpp"

#include "common/os_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tavrel::desktop::platform {

namespace {

constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000;  // 1970-01-01 in 100 ns since 1601

Result<FileStamp> stamp_at(int folder_fd, const char* path, int flags) {
    struct statx info {};
    if (::statx(folder_fd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return error(os_error_text(errno));
    FileStamp stamp;
    stamp.size = info.stx_size;
    stamp.file = FileId{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
    stamp.modified = windows_file_time(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    // statx can succeed without a birth time, so the returned mask decides whether that field
    // holds one.
    stamp.created = (info.stx_mask & STATX_BTIME) != 0 ? windows_file_time(info.stx_btime.tv_sec, info.stx_btime.tv_nsec)
                                                        : stamp.modified;
    return stamp;
}

}  // namespace

std::uint64_t windows_file_time(std::int64_t seconds, std::int64_t nanoseconds) {
    // One second and 250 ns give 10000000 + 2 + 116444736000000000 = 116444736010000002; what is
    // left below 100 ns is dropped.
    return static_cast<std::uint64_t>(seconds * 10000000 + nanoseconds / 100 + kUnixEpochAsFileTime);
}

Result<FileStamp> read_file_stamp(const std::filesystem::path& path) { return stamp_at(AT_FDCWD, path.c_str(), 0); }

Result<FileStamp> read_open_file_stamp(int fd) { return stamp_at(fd, "", AT_EMPTY_PATH); }

}  // namespace tavrel::desktop::platform
