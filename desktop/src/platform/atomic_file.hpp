#pragma once
// Saving a JSON file so that an interrupted save never leaves it half written.
#include "backend/result.hpp"

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace tavrel::desktop::platform {

// The settings file's layout: two-space indentation, keys in byte order, no final line break.
std::string pretty_json_text(const nlohmann::json& value);

// Writes "<stem>.<unique id>.tmp" beside the target, flushes it, moves the old file aside to
// "<stem>.previous", renames the new one into place and deletes the backup.
Status write_json_atomic(const std::filesystem::path& target, const nlohmann::json& value);

}  // namespace tavrel::desktop::platform
