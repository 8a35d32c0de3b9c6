#include "core/settings.hpp"

#include "common/file_io.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "platform/absolute_path.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <string_view>
#include <sys/stat.h>

namespace tavrel::desktop {

namespace {

struct EnumeratedKey {
    const char* key;
    std::array<const char*, 4> accepted;  // unused slots are null
};

constexpr std::array<EnumeratedKey, 4> enumerated_keys{{
    {"source", {"embedded", "creation", "modification", "custom"}},
    {"mode", {"auto", "non-drop", "drop", nullptr}},
    {"direction", {"add", "subtract", nullptr, nullptr}},
    {"timezone", {"local", "utc", nullptr, nullptr}},
}};

constexpr std::array<const char*, 5> boolean_keys{"copy", "retain", "rename", "number", "recursive"};

struct TextKey {
    const char* key;
    std::size_t max_characters;
};

constexpr std::array<TextKey, 3> text_keys{{{"start", 11}, {"offset", 11}, {"prefix", 100}}};

constexpr std::size_t max_destination_bytes = 4096;

nlohmann::json default_settings() {
    return nlohmann::json{
        {"source", "embedded"}, {"start", "01:00:00:00"}, {"mode", "auto"},        {"offset", "00:00:00:00"},
        {"direction", "add"},   {"timezone", "local"},    {"copy", true},          {"destination", nullptr},
        {"retain", true},       {"rename", false},        {"prefix", "TC_"},       {"number", false},
        {"recursive", true},
    };
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

nlohmann::json sanitize_settings(const nlohmann::json& value) {
    nlohmann::json settings = default_settings();
    if (!value.is_object()) return settings;

    for (const auto& [key, accepted] : enumerated_keys) {
        const nlohmann::json* given = member(value, key);
        if (!given || !given->is_string()) continue;
        for (const char* candidate : accepted) {
            if (candidate && given->get_ref<const std::string&>() == candidate) settings[key] = *given;
        }
    }
    for (const char* key : boolean_keys) {
        const nlohmann::json* given = member(value, key);
        if (given && given->is_boolean()) settings[key] = *given;
    }
    for (const auto& [key, max_characters] : text_keys) {
        const nlohmann::json* given = member(value, key);
        if (given && given->is_string() && count_scalar_values(given->get_ref<const std::string&>()) <= max_characters) {
            settings[key] = *given;
        }
    }
    if (const nlohmann::json* given = member(value, "destination"); given && given->is_string()) {
        const auto& text = given->get_ref<const std::string&>();
        if (text.size() <= max_destination_bytes && platform::is_absolute_path(text)) settings["destination"] = text;
    }
    return settings;
}

std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) return std::nullopt;
    std::string bytes;
    std::uint8_t buffer[16384];
    for (;;) {
        const Result<std::size_t> count = read_some_at(file.get(), bytes.size(), buffer);
        if (!count) return std::nullopt;  // a folder, or a read failure
        if (count.value() == 0) break;
        bytes.append(reinterpret_cast<const char*>(buffer), count.value());
    }
    // The JSON reader would skip a byte-order mark; the file format has none.
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<nlohmann::json> read_backup_if_missing(std::optional<nlohmann::json> first,
                                                     const std::filesystem::path& path) {
    if (first) return first;
    struct stat attributes {};
    if (::stat(path.c_str(), &attributes) == 0) return std::nullopt;  // exists but unusable: the backup stays alone
    std::filesystem::path backup = path;
    backup.replace_extension("previous");
    return read_json_file(backup);
}

}  // namespace tavrel::desktop
