#pragma once
// The single file-name steps publication is built from. Each gives 0 or the errno value of its
// failure, so that the caller can tell a file system that lacks the step from one that failed it.
#include <filesystem>
#include <sys/stat.h>

namespace tavrel::desktop::platform {

// Renames without ever replacing `to`: renameat2(RENAME_NOREPLACE). EINVAL, ENOSYS or EOPNOTSUPP
// where the file system lacks the flag.
int rename_no_replace_errno(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames, replacing whatever `to` holds.
int rename_errno(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the file `from` names the second name `to`; refuses an existing `to`.
int link_errno(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the open file `fd` (not whatever its name holds by now) the second name `to`; refuses an
// existing `to`.
int link_open_file_errno(int fd, const std::filesystem::path& to);

// Swaps the files of the two names in one step (renameat2(RENAME_EXCHANGE)).
int exchange_errno(const std::filesystem::path& a, const std::filesystem::path& b);

// Takes the name `to` with a new empty file (an exclusive create), described in `made`.
int reserve_name_errno(const std::filesystem::path& to, struct stat& made);

// The name still holds the reservation `made` as it was made: the same file, empty and unwritten.
bool holds_untouched_reservation(const std::filesystem::path& name, const struct stat& made);

}  // namespace tavrel::desktop::platform
