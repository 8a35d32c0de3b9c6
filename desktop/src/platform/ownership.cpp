#include "platform/ownership.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tavrel::desktop::platform {

namespace {

// Start times are reckoned from the boot time in whole seconds and may move with the clock.
constexpr std::uint64_t kStartTimeSlackNanoseconds = 5'000'000'000;

// File systems that only this machine writes in: its disks and its memory, and layers over them
// (an overlay writes into a local layer). Network and cluster file systems, and those of
// user-space drivers, are left out.
constexpr unsigned long kLocalFileSystems[] = {
    EXT4_SUPER_MAGIC,  XFS_SUPER_MAGIC,   BTRFS_SUPER_MAGIC,     TMPFS_MAGIC, F2FS_SUPER_MAGIC,
    MSDOS_SUPER_MAGIC, EXFAT_SUPER_MAGIC, OVERLAYFS_SUPER_MAGIC,
    0x7366746E,  // NTFS (ntfs3)
    0x2FC12FC1,  // ZFS
    0xCA451A4E,  // bcachefs
};

// Seconds since 1970 at which this machine booted, or 0 when unknown.
std::uint64_t boot_time_seconds() {
    std::ifstream stat("/proc/stat");
    for (std::string line; std::getline(stat, line);) {
        if (line.rfind("btime ", 0) != 0) continue;
        std::uint64_t seconds = 0;
        std::from_chars(line.data() + 6, line.data() + line.size(), seconds);
        return seconds;
    }
    return 0;
}

}  // namespace

UniqueFd open_regular_file(int folder_fd, const char* name, struct stat& info) {
    // A path-only descriptor opens nothing: the file's kind is known before it is opened, and
    // the reopen through /proc reaches that very file.
    const UniqueFd found(::openat(folder_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!found.is_open() || ::fstat(found.get(), &info) != 0 || !S_ISREG(info.st_mode)) return UniqueFd();
    const std::string self = "/proc/self/fd/" + std::to_string(found.get());
    return UniqueFd(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

void hold_file(int fd) { (void)::flock(fd, LOCK_SH | LOCK_NB); }

bool lock_if_unheld(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool process_running_since(std::uint64_t pid, std::uint64_t unix_nanoseconds) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open()) return errno != ENOENT;
    char buffer[1024];
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer - 1);
    if (count <= 0) return true;
    const std::string line(buffer, static_cast<std::size_t>(count));
    // "pid (name) state ppid ...": the name may hold anything, so fields count from its end.
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) return true;
    std::istringstream fields(line.substr(name_end + 1));
    std::string state;
    fields >> state;
    // A process that has ended and waits to be reaped owns nothing any more.
    if (state == "Z" || state == "X") return false;
    std::string skipped;
    for (int field = 4; field < 22; ++field) fields >> skipped;
    std::uint64_t start_ticks = 0;
    const std::uint64_t booted = boot_time_seconds();
    const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    if (!(fields >> start_ticks) || booted == 0 || ticks_per_second <= 0) return true;
    const std::uint64_t started = booted * 1'000'000'000 + start_ticks * (1'000'000'000 / ticks_per_second);
    return started <= unix_nanoseconds + kStartTimeSlackNanoseconds;
}

bool on_local_file_system(int folder_fd) {
    struct statfs info {};
    if (::fstatfs(folder_fd, &info) != 0) return false;
    for (const unsigned long type : kLocalFileSystems)
        if (static_cast<unsigned long>(info.f_type) == type) return true;
    return false;
}

}  // namespace tavrel::desktop::platform
