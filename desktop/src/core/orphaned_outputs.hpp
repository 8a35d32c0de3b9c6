#pragma once
// Hidden outputs (".tavrel-<id>.<ext>") that a program left behind when it ended before it could
// publish or remove them, as a desktop that was killed or lost its power does.
#include "common/output_mark.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tavrel::desktop {

// Nothing younger is removed, by the mark's clock and by the file's last change alike.
inline constexpr std::chrono::hours kLeftoverMinimumAge{24};

// The moment the clearing judges ages at: this boot and its monotonic clock, and the real-time
// clock.
struct ClearingTime {
    OutputMark boot;
    std::int64_t unix_nanoseconds = 0;
};
// Nothing when this boot cannot be read.
std::optional<ClearingTime> clearing_time_now();

// Removes from `folder` the files that are certainly outputs this program's writers made and
// abandoned: a regular file with exactly the hidden name form and a movie's extension, carrying
// the writer's mark, at least kLeftoverMinimumAge old both by that mark (made in an earlier boot,
// or that long ago on the monotonic clock) and by its last change on the real-time clock, whose
// process is not seen running, that nobody holds a lock on, and that is none of the `imported`
// movies (by path or as the same file). Anything else stays, and nothing at all is touched on a
// file system that other machines may share or where this boot cannot be read. Failures are
// ignored: what cannot be removed now is tried again next time.
void remove_orphaned_outputs(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& imported);
// The same, judged at `now`.
void remove_orphaned_outputs(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& imported,
                             const ClearingTime& now);

}  // namespace tavrel::desktop
