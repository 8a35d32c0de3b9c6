#pragma once
// Telling a file that a running program works on from one whose program is gone: the owner
// holds a shared lock on the file while it owns it, and the process that made it can be asked
// whether it still runs.
#include "common/unique_fd.hpp"

#include <cstdint>
#include <filesystem>

namespace tavrel::desktop::platform {

// Opens the file at `path` (not through a link) and takes a shared lock on it, held while the
// descriptor stays open. Advisory: a file that cannot be opened or locked gives a descriptor
// that is closed or holds no lock, and nothing else changes.
UniqueFd hold_file(const std::filesystem::path& path);
// Takes the same lock on a file already open.
void hold_file(int fd);

// True when nobody holds a lock on the open file; it is then locked exclusively through `fd`.
bool lock_if_unheld(int fd);

// True when process `pid` of this machine runs and started before `unix_nanoseconds` (a time it
// recorded), give or take the few seconds of the system's reckoning of start times; also true
// when the system cannot tell.
bool process_running_since(std::uint64_t pid, std::uint64_t unix_nanoseconds);

// True when the folder lies on a file system of this machine's own disks or memory, which no
// other machine writes in at the same time.
bool on_local_file_system(int folder_fd);

}  // namespace tavrel::desktop::platform
