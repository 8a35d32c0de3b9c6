/*
 * Reads a folder entry by entry and notes whether each is a folder, a link or something else. The
 * kind normally comes with the entry, so an lstat is spent only where it is reported as unknown.
 */
#include "platform/folder_listing.hpp"

#include "common/os_error.hpp"

#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

namespace tavrel::desktop::platform {

namespace {

EntryKind kind_of(const std::string& folder, const dirent& entry) {
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
        const std::string path = (std::filesystem::path(folder) / entry.d_name).native();
        struct stat info {};
        // If this fails, for instance because the entry has just been removed, the type stays
        // unknown and the entry counts as other.
        if (::lstat(path.c_str(), &info) == 0) {
            if (S_ISLNK(info.st_mode)) type = DT_LNK;
            if (S_ISDIR(info.st_mode)) type = DT_DIR;
        }
    }
    if (type == DT_LNK) return EntryKind::link;
    if (type == DT_DIR) return EntryKind::folder;
    return EntryKind::other;
}

}  // namespace

Result<std::vector<FolderEntry>> list_folder(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return error(os_error_text(errno));
    std::vector<FolderEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            // Kept because closedir may change errno.
            const int failed = errno;
            ::closedir(dir);
            if (failed != 0) return error(os_error_text(failed));
            return entries;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({name, kind_of(folder, *entry)});
    }
}

}  // namespace tavrel::desktop::platform
