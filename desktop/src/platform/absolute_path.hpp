#pragma once
// Whether a "destination" text names an absolute folder, by the platform's rules.
#include <string_view>

namespace tavrel::desktop::platform {

// Windows: "C:\" or "C:/", a UNC path "\\server\share", or the "\\?\" and "\\.\" forms.
bool is_windows_absolute_path(std::string_view path);

// POSIX: a path that starts with "/".
bool is_posix_absolute_path(std::string_view path);

// The rule of the platform the program is built for.
bool is_absolute_path(std::string_view path);

}  // namespace tavrel::desktop::platform
