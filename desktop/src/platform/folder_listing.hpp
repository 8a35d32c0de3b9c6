#pragma once
// The names in a folder, with what each is as far as the listing tells without opening it.
#include "common/result.hpp"

#include <string>
#include <vector>

namespace tavrel::desktop::platform {

enum class EntryKind { folder, link, other };

struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::other;
};

// Every entry of the folder but "." and "..", in the order the file system gives them, or the
// OS error text of the first failure. Where the file system does not say an entry's kind, it is
// read from the entry itself (not through a link).
Result<std::vector<FolderEntry>> list_folder(const std::string& folder);

}  // namespace tavrel::desktop::platform
