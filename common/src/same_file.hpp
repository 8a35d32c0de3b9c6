#pragma once
// A file known by its identity rather than by a name, and removing a name only while it still
// names a file that this program made or found, never a file that someone else has put at that
// name since.
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace tavrel {

// A file as the system knows it, whatever names it has: its device and inode.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

inline FileId file_id_of(const struct stat& info) { return FileId{info.st_dev, info.st_ino}; }

// The file that `name` (relative to `folder_fd`, or AT_FDCWD) names, not through a link; nothing
// when it names none.
std::optional<FileId> file_id_at(int folder_fd, const char* name) noexcept;

// Removes `name` (relative to `folder_fd`, or AT_FDCWD) when it names the file `device`/`inode`,
// not through a link; a failure is ignored and errno is left as it was. Safe inside a signal
// handler.
void remove_if_same_file(int folder_fd, const char* name, dev_t device, ino_t inode) noexcept;

}  // namespace tavrel
