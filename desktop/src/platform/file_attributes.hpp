#pragma once
// Carrying a file's permissions and ownership over to the file that takes its place.
#include "common/result.hpp"

#include <filesystem>

namespace tavrel::desktop::platform {

// Gives `target` the owner, group, extended attributes (but the mark of a hidden output) and mode
// of `source` (links followed).
// Only the mode must succeed: the rest is copied where the system permits and skipped otherwise.
Status copy_file_attributes(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace tavrel::desktop::platform
