#pragma once
// Telling a file that a running program works on: the owner holds a shared lock on the file
// while it owns it, and the process that made it can be seen running (not seeing it proves
// nothing).
#include "common/unique_fd.hpp"

#include <cstdint>
#include <sys/stat.h>

namespace tavrel::desktop::platform {

// Opens the regular file `name` (relative to `folder_fd`, or AT_FDCWD; not through a link) for
// reading once it is known to be one, and describes it in `info`: a device or a FIFO never sees
// an open. A closed descriptor for anything else, or where the system cannot reopen a file by its
// descriptor.
UniqueFd open_regular_file(int folder_fd, const char* name, struct stat& info);

// Takes a shared lock on the open file, held while the descriptor stays open. Advisory: a file
// that cannot be locked holds no lock, and nothing else changes.
void hold_file(int fd);

// True when nobody holds a lock on the open file; it is then locked exclusively through `fd`.
bool lock_if_unheld(int fd);

// True when process `pid` of this machine runs and started before `unix_nanoseconds` (a time it
// recorded), give or take the few seconds of the system's reckoning of start times; also true
// when the system cannot tell. False only says that it is not seen: a process of another PID
// namespace, or one that /proc hides from this user, is not seen either.
bool process_running_since(std::uint64_t pid, std::uint64_t unix_nanoseconds);

// True when the folder lies on a file system of this machine's own disks or memory, which no
// other machine writes in at the same time.
bool on_local_file_system(int folder_fd);

}  // namespace tavrel::desktop::platform
