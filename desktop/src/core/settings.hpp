#pragma once
// The settings model and the settings file.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavrel::desktop {

// The page's settings, also the options of a batch. JSON: exactly these 13 keys.
struct Settings {
    std::string source = "embedded";  // embedded, creation, modification or custom
    std::string start = "01:00:00:00";
    std::string mode = "auto";  // auto, non-drop or drop
    std::string offset = "00:00:00:00";
    std::string direction = "add";   // add or subtract
    std::string timezone = "local";  // local or utc
    bool copy = true;
    std::optional<std::string> destination;  // an absolute folder; null: beside the source
    bool retain = true;
    bool rename = false;
    std::string prefix = "TC_";
    bool number = false;
    bool recursive = true;
};

void to_json(nlohmann::json& out, const Settings& value);
// Takes every key of the right JSON type and keeps the default for the others; a value that is
// not an object gives the defaults. Never fails. The value rules are sanitize's.
void from_json(const nlohmann::json& in, Settings& value);

// Replaces every value outside its rules (the listed words, at most 11 characters for start and
// offset and 100 for prefix, an absolute destination of at most 4096 bytes) by its default.
Settings sanitize(Settings value);

// Makes any JSON value into a complete Settings object with exactly its 13 keys. Never fails.
nlohmann::json sanitize_settings(const nlohmann::json& value);

// The JSON value a file holds, or nothing when it cannot be read or parsed.
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path);

// Falls back to the backup copy (extension "previous") only when the file itself is missing.
std::optional<nlohmann::json> read_backup_if_missing(std::optional<nlohmann::json> first,
                                                     const std::filesystem::path& path);

}  // namespace tavrel::desktop
