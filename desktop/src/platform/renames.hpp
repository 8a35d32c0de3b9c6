#pragma once
// The file-name moves publication is built from. Each gives 0 or the errno value of its failure,
// so that the caller can tell a file system that refuses the move from one that failed it.
#include <filesystem>
#include <functional>

namespace tavrel::desktop::platform {

// Renames without ever replacing `to`: renameat2(RENAME_NOREPLACE), or link and unlink where
// the file system refuses that flag.
int rename_no_replace_errno(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the file `from` the second name `to`; refuses an existing `to`.
int link_errno(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps the files of the two names in one step (renameat2(RENAME_EXCHANGE)).
int exchange_errno(const std::filesystem::path& a, const std::filesystem::path& b);

// For a file system that can neither rename without replacing nor link: `to` is taken first by an
// empty file of this program's (an exclusive create), `reserved` runs, and `from` is then renamed
// over it only while it is still that untouched file; EEXIST when `to` was taken or the
// reservation was replaced or written meanwhile, which is left as it is. A crash between the two
// steps leaves the empty reservation at `to`.
int rename_into_reservation_errno(const std::filesystem::path& from, const std::filesystem::path& to,
                                  const std::function<void()>& reserved = {});

}  // namespace tavrel::desktop::platform
