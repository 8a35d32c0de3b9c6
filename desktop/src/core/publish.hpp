#pragma once
// Publishing a verified engine output: as a new file (copy mode) or in place of
// the source, which stays beside it under a backup name (replace mode). Nothing
// here ever replaces an existing file, and a final name only ever holds a complete output.
#include "common/result.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace tavrel::desktop {

inline constexpr std::size_t kCopyChunkBytes = 1024 * 1024;

// 0 or the errno value of a rename that never replaces `to`.
using RenameStep = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Test seams: run after every step of the fallback copy (bytes copied so far), right
// before the output is moved onto its final name, and in place of the no-replace
// rename of copy mode. Empty in the program.
struct PublishHooks {
    std::function<void(std::uint64_t copied)> after_copy_step;
    std::function<void()> before_move_into_place;
    RenameStep rename_into_place;
};

// Renames without ever replacing `to`: renameat2(RENAME_NOREPLACE), or link and
// unlink where the file system refuses that flag. 0 or the errno value.
int rename_no_replace_errno(const std::filesystem::path& from, const std::filesystem::path& to);
// The same with the failure as its OS text.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Publishes the verified `temporary_path` at `final_path` (same folder) by a no-replace rename
// and flushes the folder; right before, runs `source_unchanged` and checks `cancel_requested`.
// Where the file system refuses both renames, reserves the final name exclusively, copies into
// a new temporary beside it in 1 MiB steps (checking the flag before each), flushes, re-checks
// the source and the flag, and renames the copy over its own reservation.
// Any failure leaves no final file behind.
Status publish_copy(const std::filesystem::path& temporary_path, const std::filesystem::path& final_path,
                    const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged,
                    const PublishHooks& hooks = {});

// Gives the temporary output the source's mode (and owner, group and extended attributes where
// permitted), moves `source_path` aside to `backup_path`, then the temporary output onto the
// source path, and flushes the folder. When the second move fails the source is moved back, or
// the text names where it now lies.
Status publish_replace(const std::filesystem::path& source_path, const std::filesystem::path& temporary_path,
                       const std::filesystem::path& backup_path, const PublishHooks& hooks = {});

}  // namespace tavrel::desktop
