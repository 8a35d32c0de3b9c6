#pragma once
// Making a new, renamed or removed folder entry durable: fsync of the folder that holds it.
#include <filesystem>

#include "common/result.hpp"

namespace tavrel {

// Flushes the folder holding `path` (the current folder for a bare name), so that a file created
// or renamed there survives a power loss under its name. The failure carries the OS text.
Status sync_parent_folder(const std::filesystem::path& path);

}  // namespace tavrel
