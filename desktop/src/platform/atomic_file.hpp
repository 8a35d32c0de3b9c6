#pragma once
// Saving a JSON file so that an interrupted save never leaves it half written.
#include "common/result.hpp"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavrel::desktop::platform {

// The settings file's layout: two-space indentation, keys in byte order, no final line break.
std::string pretty_json_text(const nlohmann::json& value);

// Renames a file as rename(2) does: 0, or -1 with errno set.
using RenameFile = std::function<int(const char* from, const char* to)>;

// Writes "<stem>.<unique id>.tmp" beside the target, flushes it, moves the old file aside to
// "<stem>.previous", renames the new one into place and deletes the backup. Tests pass their
// own rename to reach the failures of the two renames.
Status write_json_atomic(const std::filesystem::path& target, const nlohmann::json& value,
                         const RenameFile& rename_file = ::rename);

}  // namespace tavrel::desktop::platform
