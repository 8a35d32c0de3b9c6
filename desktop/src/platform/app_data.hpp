#pragma once
// The application data folder: "Tavrel" in the user's configuration folder.
#include "common/result.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tavrel::desktop::platform {

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_environment(const char* name);

// $XDG_CONFIG_HOME/Tavrel, else $HOME/.config/Tavrel; relative or empty values do not count.
// With neither: "Application data directory is unavailable".
Result<std::filesystem::path> app_data_dir(const EnvironmentLookup& environment);

}  // namespace tavrel::desktop::platform
