#include "core/orphaned_outputs.hpp"

#include "core/import.hpp"
#include "core/output_naming.hpp"
#include "common/real_path.hpp"
#include "common/same_file.hpp"
#include "common/unique_fd.hpp"
#include "platform/folder_listing.hpp"
#include "platform/ownership.hpp"
#include "platform/unique_id.hpp"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace tavrel::desktop {

namespace {

constexpr std::int64_t kMinimumAgeNanoseconds = std::chrono::nanoseconds(kLeftoverMinimumAge).count();

// Exactly the name form of the program's hidden outputs, with an extension it writes.
bool has_output_name(const std::string& name) { return temporary_output_id(name) && has_movie_extension(name); }

// True when at least the minimum age lies between `then` and `now` (unsigned nanoseconds);
// a time after `now` is young.
bool long_ago(std::uint64_t then, std::uint64_t now) {
    return now >= then && now - then >= static_cast<std::uint64_t>(kMinimumAgeNanoseconds);
}

// Old enough by the mark: made in an earlier boot (every process of that boot has ended), or
// long ago on this boot's monotonic clock, which no clock step moves.
bool old_by_mark(const OutputMark& made, const OutputMark& now) {
    return made.boot_id != now.boot_id || long_ago(made.monotonic_nanoseconds, now.monotonic_nanoseconds);
}

// Old enough by the file's last change on the real-time clock, which a time namespace does not
// shift as it shifts the monotonic one.
bool old_by_change(const struct stat& info, std::int64_t now_unix_nanoseconds) {
    constexpr std::int64_t billion = 1'000'000'000;
    const std::int64_t seconds = info.st_ctim.tv_sec;
    if (seconds < 0 || seconds > std::numeric_limits<std::int64_t>::max() / billion - 1) return false;
    const std::int64_t changed = seconds * billion + info.st_ctim.tv_nsec;
    return now_unix_nanoseconds >= changed && now_unix_nanoseconds - changed >= kMinimumAgeNanoseconds;
}

// The process in the name runs, as far as this machine's view of processes shows. Not seeing
// it proves nothing: it may run in another PID namespace or be hidden from this user.
bool owner_seen_running(const std::string& name) {
    const std::optional<platform::UniqueIdOrigin> origin = platform::unique_id_origin(*temporary_output_id(name));
    return !origin || platform::process_running_since(origin->pid, origin->unix_nanoseconds);
}

// True when the file is one of the imported movies, by path or as the same file; also when an
// imported movie cannot be looked at.
bool is_imported(const std::filesystem::path& path, const struct stat& info,
                 const std::vector<std::filesystem::path>& imported) {
    for (const std::filesystem::path& movie : imported) {
        if (same_path(movie, path)) return true;
        struct stat movie_info {};
        if (::stat(movie.c_str(), &movie_info) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) continue;
            return true;
        }
        if (movie_info.st_dev == info.st_dev && movie_info.st_ino == info.st_ino) return true;
    }
    return false;
}

// Removes `name` if it is certainly an abandoned output (see remove_orphaned_outputs), and only
// while the name still names the file that was checked.
void remove_if_abandoned(int folder_fd, const std::filesystem::path& folder, const std::string& name,
                         const std::vector<std::filesystem::path>& imported, const ClearingTime& now) {
    struct stat info {};
    const UniqueFd file = platform::open_regular_file(folder_fd, name.c_str(), info);
    if (!file.is_open()) return;
    const std::optional<OutputMark> made = read_output_mark(file.get());
    if (!made || !old_by_mark(*made, now.boot) || !old_by_change(info, now.unix_nanoseconds)) return;
    if (owner_seen_running(name) || is_imported(folder / name, info, imported)) return;
    if (!platform::lock_if_unheld(file.get())) return;
    remove_if_same_file(folder_fd, name.c_str(), info.st_dev, info.st_ino);
}

}  // namespace

std::optional<ClearingTime> clearing_time_now() {
    std::optional<OutputMark> boot = output_mark_now();
    timespec real {};
    if (!boot || ::clock_gettime(CLOCK_REALTIME, &real) != 0) return std::nullopt;
    return ClearingTime{std::move(*boot), static_cast<std::int64_t>(real.tv_sec) * 1'000'000'000 + real.tv_nsec};
}

void remove_orphaned_outputs(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& imported) {
    if (const std::optional<ClearingTime> now = clearing_time_now()) remove_orphaned_outputs(folder, imported, *now);
}

void remove_orphaned_outputs(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& imported,
                             const ClearingTime& now) {
    const UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.is_open() || !platform::on_local_file_system(folder_fd.get())) return;
    const Result<std::vector<platform::FolderEntry>> listed = platform::list_folder(folder.native());
    if (!listed) return;
    for (const platform::FolderEntry& entry : listed.value()) {
        if (entry.kind == platform::EntryKind::other && has_output_name(entry.name))
            remove_if_abandoned(folder_fd.get(), folder, entry.name, imported, now);
    }
}

}  // namespace tavrel::desktop
