#pragma once
// Making a new, renamed or removed folder entry durable: fsync of the folder that holds it.
#include <filesystem>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace tavrel {

// The folder holding `path` (the current folder for a bare name), open for flushing and for
// the *at calls; it stays the same folder when the folder is renamed afterwards. A folder that
// may be written in but not read opens for the *at calls only.
Result<UniqueFd> open_parent_folder(const std::filesystem::path& path);

// Flushes an open folder, so that entries created or renamed in it survive a power loss; a
// folder opened for the *at calls only cannot be flushed and passes.
Status sync_folder(int folder_fd);

// Both of the above for one path. The failure carries the OS text.
Status sync_parent_folder(const std::filesystem::path& path);

}  // namespace tavrel
