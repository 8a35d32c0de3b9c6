#include "core/output_naming.hpp"

#include "common/utf8.hpp"
#include "platform/unique_id.hpp"

#include <cstdio>
#include <string_view>

namespace tavrel::desktop {

namespace {

bool is_true(const nlohmann::json& options, const char* key) {
    if (!options.is_object()) return false;
    const auto found = options.find(key);
    return found != options.end() && found->is_boolean() && found->get<bool>();
}

bool prefix_allowed(const std::string& prefix) {
    if (count_scalar_values(prefix) > 100) return false;
    for (const char c : prefix) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) return false;
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

bool is_copy_mode(const nlohmann::json& options) { return is_true(options, "copy"); }

NameParts split_file_name(const std::filesystem::path& file_name) {
    const std::string& name = file_name.native();
    NameParts parts;
    const std::size_t dot = name.rfind('.');
    if (name == ".." || dot == std::string::npos || dot == 0) {
        parts.stem = to_text_lossy(name);
        return parts;
    }
    parts.stem = to_text_lossy(std::string_view(name).substr(0, dot));
    parts.ext = to_text_lossy(std::string_view(name).substr(dot + 1));
    parts.has_dot = true;
    return parts;
}

Result<std::string> output_file_name(const std::filesystem::path& source_path, const nlohmann::json& options,
                                     std::size_t index) {
    const NameParts parts = split_file_name(source_path.filename());
    if (!is_true(options, "rename")) return parts.stem + "_TC." + parts.ext;
    std::string prefix;
    if (options.is_object()) {
        const auto found = options.find("prefix");
        if (found != options.end() && found->is_string()) prefix = trim_unicode_whitespace(found->get<std::string>());
    }
    if (!prefix_allowed(prefix)) return error(kPrefixMessage);
    std::string number;
    if (is_true(options, "number")) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "_%03zu", index + 1);
        number = digits;
    }
    return prefix + parts.stem + number + "." + parts.ext;
}

std::filesystem::path output_folder(const std::filesystem::path& source_folder, const nlohmann::json& options,
                                    const std::filesystem::path& relative_dir) {
    if (!is_copy_mode(options)) return source_folder;
    std::filesystem::path folder = source_folder / kOutputFolderName;
    if (options.is_object()) {
        const auto found = options.find("destination");
        if (found != options.end() && found->is_string() && !found->get<std::string>().empty())
            folder = found->get<std::string>();
    }
    if (is_true(options, "retain") && !relative_dir.empty()) folder /= relative_dir;
    return folder;
}

std::string temporary_output_name(const std::filesystem::path& source_path) {
    return ".tavrel-" + platform::unique_id() + "." + split_file_name(source_path.filename()).ext;
}

}  // namespace tavrel::desktop
