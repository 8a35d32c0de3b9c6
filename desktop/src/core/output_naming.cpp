/*
 * Derives a movie's output name and folder from its source path and the settings, and recognises
 * the program's own hidden names again. Visible and hidden names both take their extension from
 * split_file_name. temporary_output_name and temporary_output_id share one prefix and one id form,
 * so a change to either must be matched in the other, or leftover outputs are no longer
 * recognised.
 */
#include "core/output_naming.hpp"

#include "common/utf8.hpp"
#include "platform/unique_id.hpp"

#include <cstdio>
#include <string_view>

namespace tavrel::desktop {

namespace {

constexpr std::string_view kTemporaryPrefix = ".tavrel-";

bool prefix_allowed(const std::string& prefix) {
    if (count_scalar_values(prefix) > 100) return false;
    for (const char c : prefix) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 letters are accepted; without the cast they would
        // compare as negative where char is signed.
        if (byte < 0x20) return false;
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

NameParts split_file_name(const std::filesystem::path& file_name) {
    const std::string& name = file_name.native();
    NameParts parts;
    const std::size_t dot = name.rfind('.');
    // "a.tar.gz" splits into "a.tar" and "gz", while ".hidden" stays whole.
    if (name == ".." || dot == std::string::npos || dot == 0) {
        parts.stem = to_text_lossy(name);
        return parts;
    }
    parts.stem = to_text_lossy(std::string_view(name).substr(0, dot));
    parts.ext = to_text_lossy(std::string_view(name).substr(dot + 1));
    parts.has_dot = true;
    return parts;
}

Result<std::string> output_file_name(const std::filesystem::path& source_path, const Settings& options,
                                     std::size_t index) {
    const NameParts parts = split_file_name(source_path.filename());
    if (!options.rename) return parts.stem + "_TC." + parts.ext;
    const std::string prefix = trim_unicode_whitespace(options.prefix);
    if (!prefix_allowed(prefix)) return error(kPrefixMessage);
    std::string number;
    if (options.number) {
        char digits[32];
        // Three digits are a minimum: index 0 gives "_001", index 999 gives "_1000".
        std::snprintf(digits, sizeof digits, "_%03zu", index + 1);
        number = digits;
    }
    return prefix + parts.stem + number + "." + parts.ext;
}

std::filesystem::path output_folder(const std::filesystem::path& source_folder, const Settings& options,
                                    const std::filesystem::path& relative_dir) {
    if (!options.copy) return source_folder;
    std::filesystem::path folder = source_folder / kOutputFolderName;
    if (options.destination && !options.destination->empty()) folder = *options.destination;
    if (options.retain && !relative_dir.empty()) folder /= relative_dir;
    return folder;
}

std::string temporary_output_name(const std::filesystem::path& source_path) {
    return std::string(kTemporaryPrefix) + platform::unique_id() + "." + split_file_name(source_path.filename()).ext;
}

std::optional<std::string_view> temporary_output_id(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    // The prefix itself begins with a dot, so ".tavrel-abc" has its last dot at 0, below the
    // prefix's 8 characters; refusing it also keeps the length below from wrapping around.
    if (!file_name.starts_with(kTemporaryPrefix) || dot < kTemporaryPrefix.size()) return std::nullopt;
    const std::string_view id = file_name.substr(kTemporaryPrefix.size(), dot - kTemporaryPrefix.size());
    if (!platform::unique_id_origin(id)) return std::nullopt;
    // The view points into the caller's characters and must not outlive them.
    return id;
}

}  // namespace tavrel::desktop
