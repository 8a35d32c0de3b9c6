#pragma once
// Where a batch puts each movie and what it calls it. Pure rules; nothing here
// touches the file system.
#include "common/result.hpp"
#include "core/settings.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::desktop {

inline constexpr const char* kOutputFolderName = "Tavrel Output";
inline constexpr const char* kPrefixMessage =
    "Use a filename prefix without special characters (up to 100 characters).";
inline constexpr const char* kOverwritesSourceMessage = "Output would overwrite the source.";

// stem and extension of a file name as text: the split is at the last "." unless
// that dot leads the name; "." and ".." stay whole.
struct NameParts {
    std::string stem;
    std::string ext;
    bool has_dot = false;  // the name had a separating dot (possibly an empty extension)
};
NameParts split_file_name(const std::filesystem::path& file_name);

// Copy-mode file name of the movie at `index` (0-based) of a batch, from the
// sanitised options: "{stem}_TC.{ext}", or prefix + stem + "_NNN" + "." + ext;
// the prefix message when the prefix is refused.
Result<std::string> output_file_name(const std::filesystem::path& source_path, const Settings& options,
                                     std::size_t index);

// The folder the movie's output goes to, before it is created and made canonical.
std::filesystem::path output_folder(const std::filesystem::path& source_folder, const Settings& options,
                                    const std::filesystem::path& relative_dir);

// ".tavrel-<unique id>.<source extension>": a fresh name for the engine's output (and for the
// copy that publishes it where no rename can).
std::string temporary_output_name(const std::filesystem::path& source_path);
// The unique id in a name of that form; nothing for any other name.
std::optional<std::string_view> temporary_output_id(std::string_view file_name);

}  // namespace tavrel::desktop
