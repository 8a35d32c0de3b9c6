#pragma once
// The settings model and the settings file.
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

namespace tavrel::desktop {

// Makes any JSON value into a complete Settings object with exactly its 13 keys. Never fails.
nlohmann::json sanitize_settings(const nlohmann::json& value);

// The JSON value a file holds, or nothing when it cannot be read or parsed.
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path);

// Falls back to the backup copy (extension "previous") only when the file itself is missing.
std::optional<nlohmann::json> read_backup_if_missing(std::optional<nlohmann::json> first,
                                                     const std::filesystem::path& path);

}  // namespace tavrel::desktop
