#include "platform/file_attributes.hpp"

#include "common/os_error.hpp"
#include "common/output_mark.hpp"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace tavrel::desktop::platform {

namespace {

// The names of the source's extended attributes, or none when it cannot be listed.
std::vector<std::string> attribute_names(const std::filesystem::path& source) {
    const ssize_t size = ::listxattr(source.c_str(), nullptr, 0);
    if (size <= 0) return {};
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::listxattr(source.c_str(), names.data(), names.size());
    if (got <= 0) return {};
    std::vector<std::string> result;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (!name.empty()) result.push_back(name);
    }
    return result;
}

void copy_extended_attributes(const std::filesystem::path& source, const std::filesystem::path& target) {
    for (const std::string& name : attribute_names(source)) {
        // The writer's mark belongs to a hidden output, never to the movie that takes a name.
        if (name == kOutputMarkAttribute) continue;
        const ssize_t size = ::getxattr(source.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) continue;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::getxattr(source.c_str(), name.c_str(), value.data(), value.size());
        if (got < 0) continue;
        // Refused names (another user's namespace, a security label) are left as they are.
        (void)::setxattr(target.c_str(), name.c_str(), value.data(), static_cast<std::size_t>(got), 0);
    }
}

}  // namespace

Status copy_file_attributes(const std::filesystem::path& source, const std::filesystem::path& target) {
    struct stat original {};
    if (::stat(source.c_str(), &original) != 0) return error(os_error_text(errno));
    // Ownership first: a change of owner clears set-id bits, which the mode below restores.
    (void)::chown(target.c_str(), original.st_uid, original.st_gid);
    copy_extended_attributes(source, target);
    if (::chmod(target.c_str(), original.st_mode & 07777) != 0) return error(os_error_text(errno));
    return success();
}

}  // namespace tavrel::desktop::platform
