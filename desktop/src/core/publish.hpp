#pragma once
// Publishing a verified engine output: as a new file (copy mode) or in place of
// the source, which stays beside it under a backup name (replace mode). Nothing
// here ever replaces an existing file.
#include "common/result.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace tavrel::desktop {

inline constexpr std::size_t kCopyChunkBytes = 1024 * 1024;

// Test seams: run after every copy step (bytes copied so far) and right before
// the temporary output is moved onto the source. Empty in the program.
struct PublishHooks {
    std::function<void(std::uint64_t copied)> after_copy_step;
    std::function<void()> before_move_into_place;
};

// Renames without ever replacing `to`: renameat2(RENAME_NOREPLACE), or link and
// unlink where the file system refuses that flag.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `final_path` exclusively and copies `temporary_path` into it in 1 MiB
// steps, checking `cancel_requested` before each step; then flushes it to disk,
// runs `source_unchanged` and checks the flag once more.
// Any failure deletes the final file again.
Status publish_copy(const std::filesystem::path& temporary_path, const std::filesystem::path& final_path,
                    const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged,
                    const PublishHooks& hooks = {});

// Moves `source_path` aside to `backup_path`, then the temporary output onto the
// source path. When the second move fails the source is moved back, or the text
// names where it now lies.
Status publish_replace(const std::filesystem::path& source_path, const std::filesystem::path& temporary_path,
                       const std::filesystem::path& backup_path, const PublishHooks& hooks = {});

}  // namespace tavrel::desktop
