/*
 * Picks the application's data folder from environment variables read through a lookup that the
 * caller supplies; it only builds the path and creates nothing on disk.
 */
#include "platform/app_data.hpp"

#include <cstdlib>

namespace tavrel::desktop::platform {

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    // Copied at once, since a later setenv or putenv may change the storage getenv points to.
    return std::string(value);
}

Result<std::filesystem::path> app_data_dir(const EnvironmentLookup& environment) {
    // The XDG base-directory rules ignore empty and relative values.
    const auto usable = [](const std::optional<std::string>& value) { return value && value->starts_with('/'); };
    if (const auto config = environment("XDG_CONFIG_HOME"); usable(config)) {
        return std::filesystem::path(*config) / "Tavrel";
    }
    if (const auto home = environment("HOME"); usable(home)) {
        return std::filesystem::path(*home) / ".config" / "Tavrel";
    }
    return error("Application data directory is unavailable");
}

}  // namespace tavrel::desktop::platform
