#include "core/orphaned_outputs.hpp"

#include "core/output_naming.hpp"
#include "common/same_file.hpp"
#include "common/unique_fd.hpp"
#include "platform/folder_listing.hpp"
#include "platform/ownership.hpp"
#include "platform/unique_id.hpp"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrel::desktop {

namespace {

// Names in the folder that have the form of a hidden output made by a process no longer running.
std::vector<std::string> names_of_gone_owners(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    const Result<std::vector<platform::FolderEntry>> listed = platform::list_folder(folder.native());
    if (!listed) return names;
    for (const platform::FolderEntry& entry : listed.value()) {
        if (entry.kind != platform::EntryKind::other) continue;
        const std::optional<std::string_view> id = temporary_output_id(entry.name);
        if (!id) continue;
        const std::optional<platform::UniqueIdOrigin> origin = platform::unique_id_origin(*id);
        if (origin && !platform::process_running_since(origin->pid, origin->unix_nanoseconds))
            names.push_back(entry.name);
    }
    return names;
}

// Removes the regular file `name` if nobody holds a lock on it, and only while the name still
// names the file that was found unheld.
void remove_if_unheld(int folder_fd, const std::string& name) {
    const UniqueFd file(::openat(folder_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat opened {};
    if (!file.is_open() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return;
    if (!platform::lock_if_unheld(file.get())) return;
    remove_if_same_file(folder_fd, name.c_str(), opened.st_dev, opened.st_ino);
}

}  // namespace

void remove_orphaned_outputs(const std::filesystem::path& folder) {
    const UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.is_open() || !platform::on_local_file_system(folder_fd.get())) return;
    for (const std::string& name : names_of_gone_owners(folder)) remove_if_unheld(folder_fd.get(), name);
}

}  // namespace tavrel::desktop
