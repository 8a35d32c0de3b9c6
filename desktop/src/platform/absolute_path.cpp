#include "platform/absolute_path.hpp"

namespace tavrel::desktop::platform {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The next component up to a separator, and the rest after it.
std::string_view next_component(std::string_view& rest) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    return component;
}

}  // namespace

bool is_windows_absolute_path(std::string_view path) {
    if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':' && is_separator(path[2])) {
        return true;
    }
    if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return false;
    // Extended-length form: only with backslashes, since its meaning changes with other separators.
    if (path.substr(0, 4) == "\\\\?\\") return true;
    std::string_view rest = path.substr(2);
    // Device form, "\\.\" (either separator).
    if (rest.size() >= 2 && rest[0] == '.' && is_separator(rest[1])) return true;
    // UNC: a server and a share, both named.
    const std::string_view server = next_component(rest);
    const std::string_view share = next_component(rest);
    return !server.empty() && !share.empty();
}

bool is_posix_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

bool is_absolute_path(std::string_view path) {
#ifdef _WIN32
    return is_windows_absolute_path(path);
#else
    return is_posix_absolute_path(path);
#endif
}

}  // namespace tavrel::desktop::platform
