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

// 0 or the errno value of a step that moves or links `from` to `to`.
using RenameStep = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Test seams: run after every step of the fallback copy (bytes copied so far), right before each
// step that would put the output at its final name, and in place of the file system's own moves:
// every rename that must not replace a file, the second link that gives the source its backup
// name, and the exchange of two names. Empty in the program.
struct PublishHooks {
    std::function<void(std::uint64_t copied)> after_copy_step;
    std::function<void()> before_move_into_place;
    RenameStep rename_no_replace;
    RenameStep link_backup;
    RenameStep exchange_names;
};

// Renames without ever replacing `to` (platform::rename_no_replace_errno), the failure as its OS text.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Fails with the text of an exclusive create ("File exists (os error 17)") when anything, even a
// link that leads nowhere, has the name `path`.
Status check_name_free(const std::filesystem::path& path);

// Publishes the verified `temporary_path` at `final_path` (same folder) by a no-replace rename
// and flushes the folder; right before, runs `source_unchanged` and checks `cancel_requested`.
// Where the file system refuses both renames, copies into a new hidden file beside it in 1 MiB
// steps (checking the flag before each), flushes, re-checks the source and the flag, and renames
// the copy to the final name without replacing a file (through a reservation of the name where
// the file system cannot refuse it by itself). Nothing is ever put at the final name
// before the complete output, and any failure leaves no final file behind.
Status publish_copy(const std::filesystem::path& temporary_path, const std::filesystem::path& final_path,
                    const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged,
                    const PublishHooks& hooks = {});

// Gives the temporary output the source's mode (and owner, group and extended attributes where
// permitted) and puts it at the source path, with the source kept at `backup_path`; the source
// path names one of the two files at every instant, and the backup path only ever the source.
// Where the file system has links, the source first gets its backup name as a second link and
// then swaps names with the output; where it has none, the two swap names and the source then
// moves from the output's hidden name to its backup name; either way, when what came out of the
// source's name is not the source (another program saved a new version there meanwhile), the
// names are swapped back and nothing is published. Where names cannot swap, the output is renamed
// over the linked source after a last check, or the source is moved aside and the output moved
// in. Every step flushes the folder; a failed step puts the source back at its name, or the text
// names where it now lies.
Status publish_replace(const std::filesystem::path& source_path, const std::filesystem::path& temporary_path,
                       const std::filesystem::path& backup_path, const PublishHooks& hooks = {});

}  // namespace tavrel::desktop
