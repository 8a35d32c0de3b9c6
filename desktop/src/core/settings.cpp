/*
 * Reads settings as JSON and turns them into a complete set that keeps the rules. This takes two
 * passes: from_json passes over values of the wrong JSON type, then sanitize swaps values that
 * break the rules for defaults, field by field, so one bad field does not cost the others. A
 * failed file read gives an empty optional, which read_backup_if_missing takes as its first
 * argument before it looks for the backup.
 */
#include "core/settings.hpp"

#include "common/file_io.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "platform/absolute_path.hpp"

#include <initializer_list>
#include <type_traits>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <string_view>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace tavrel::desktop {

namespace {

constexpr std::size_t max_destination_bytes = 4096;

// The word when it is one of the accepted ones, else the default.
std::string one_of(std::string word, std::initializer_list<const char*> accepted, const std::string& fallback) {
    // Matching is exact, case included: "UTC" is not "utc" and gives the fallback.
    for (const char* candidate : accepted) {
        if (word == candidate) return word;
    }
    return fallback;
}

// The text when it has at most `limit` characters, else the default.
std::string at_most(std::string text, std::size_t limit, const std::string& fallback) {
    return count_scalar_values(text) <= limit ? std::move(text) : fallback;
}

// Sets the field only when the JSON type fits. A missing key or a wrong type, such as 1 for a
// bool, leaves the field as it was, so the caller must have put the default there.
template <class T>
void take_if(const nlohmann::json& in, const char* key, T& field) {
    const auto found = in.find(key);
    if (found == in.end()) return;
    if constexpr (std::is_same_v<T, bool>) {
        if (found->is_boolean()) field = found->get<bool>();
    } else {
        if (found->is_string()) field = found->get<std::string>();
    }
}

}  // namespace

void to_json(nlohmann::json& out, const Settings& value) {
    out = nlohmann::json{
        {"source", value.source},
        {"start", value.start},
        {"mode", value.mode},
        {"offset", value.offset},
        {"direction", value.direction},
        {"timezone", value.timezone},
        {"copy", value.copy},
        {"destination", value.destination ? nlohmann::json(*value.destination) : nlohmann::json(nullptr)},
        {"retain", value.retain},
        {"rename", value.rename},
        {"prefix", value.prefix},
        {"number", value.number},
        {"recursive", value.recursive},
    };
}

void from_json(const nlohmann::json& in, Settings& value) {
    // Starts from the defaults, since keys skipped below leave their fields untouched.
    value = Settings{};
    if (!in.is_object()) return;
    take_if(in, "source", value.source);
    take_if(in, "start", value.start);
    take_if(in, "mode", value.mode);
    take_if(in, "offset", value.offset);
    take_if(in, "direction", value.direction);
    take_if(in, "timezone", value.timezone);
    take_if(in, "copy", value.copy);
    if (const auto found = in.find("destination"); found != in.end() && found->is_string())
        value.destination = found->get<std::string>();
    take_if(in, "retain", value.retain);
    take_if(in, "rename", value.rename);
    take_if(in, "prefix", value.prefix);
    take_if(in, "number", value.number);
    take_if(in, "recursive", value.recursive);
}

Settings sanitize(Settings value) {
    const Settings defaults;
    value.source = one_of(std::move(value.source), {"embedded", "creation", "modification", "custom"}, defaults.source);
    value.mode = one_of(std::move(value.mode), {"auto", "non-drop", "drop"}, defaults.mode);
    value.direction = one_of(std::move(value.direction), {"add", "subtract"}, defaults.direction);
    value.timezone = one_of(std::move(value.timezone), {"local", "utc"}, defaults.timezone);
    // A full timecode such as 01:00:00:00 is just 11 characters; only the length is checked here,
    // not the digits.
    value.start = at_most(std::move(value.start), 11, defaults.start);
    value.offset = at_most(std::move(value.offset), 11, defaults.offset);
    value.prefix = at_most(std::move(value.prefix), 100, defaults.prefix);
    // size() counts bytes, unlike the character limits above.
    if (value.destination &&
        (value.destination->size() > max_destination_bytes || !platform::is_absolute_path(*value.destination)))
        value.destination.reset();
    return value;
}

// get runs from_json and the return converts through to_json, so unknown keys vanish and missing
// ones appear with their defaults.
nlohmann::json sanitize_settings(const nlohmann::json& value) { return sanitize(value.get<Settings>()); }

std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) return std::nullopt;
    std::string bytes;
    std::uint8_t buffer[16384];
    for (;;) {
        // Reads at the offset already collected, so a short read is simply continued: after 16384
        // and then 100 bytes, the next read starts at 16484. Zero bytes mean the end of the file.
        const Result<std::size_t> count = read_some_at(file.get(), bytes.size(), buffer);
        if (!count) return std::nullopt;  // a folder, or a read failure
        if (count.value() == 0) break;
        bytes.append(reinterpret_cast<const char*>(buffer), count.value());
    }
    // The JSON reader would skip a byte-order mark; the file format has none.
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    // With exceptions off, malformed text, an empty file included, comes back as a discarded
    // value. A file that holds the word null parses well and counts as a value.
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
    // For example, settings.json becomes settings.previous in the same folder.
    backup.replace_extension("previous");
    return read_json_file(backup);
}

}  // namespace tavrel::desktop
