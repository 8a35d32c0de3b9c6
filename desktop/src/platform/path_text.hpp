#pragma once
// Paths as page text. File names are bytes here, so every maximal byte sequence that is not UTF-8
// becomes U+FFFD, as an unpaired surrogate does on Windows.
#include <filesystem>
#include <string>

namespace tavrel::desktop::platform {

std::string path_text(const std::filesystem::path& path);

}  // namespace tavrel::desktop::platform
