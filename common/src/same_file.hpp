#pragma once
// Removing a name only while it still names a file that this program made or found, never a
// file that someone else has put at that name since.
#include <sys/types.h>

namespace tavrel {

// Removes `name` (relative to `folder_fd`, or AT_FDCWD) when it names the file `device`/`inode`,
// not through a link; a failure is ignored and errno is left as it was. Safe inside a signal
// handler.
void remove_if_same_file(int folder_fd, const char* name, dev_t device, ino_t inode) noexcept;

}  // namespace tavrel
