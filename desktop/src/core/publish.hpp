#pragma once
// Publishing a verified engine output: as a new file (copy mode) or in place of the source,
// which stays beside it under a backup name (replace mode). Both files are known by their
// identity, not by what their names hold: a step that moves a name checks that it moves the file
// it means to, and a name that someone else may take meanwhile is given away only by a step that
// refuses a taken name (a rename without replacing, a link, or a rename over a reservation of the
// name made by an exclusive create).
#include "common/result.hpp"
#include "common/same_file.hpp"
#include "platform/file_stamp.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace tavrel::desktop {

inline constexpr std::size_t kCopyChunkBytes = 1024 * 1024;

// The single steps that change names.
enum class NameStep { link, rename_no_replace, rename, exchange, reserve, unlink };

// Test seams. `before_step` runs right before every step that changes a name (`from` is empty for
// a reservation, `to` for a removal); a nonzero errno value it gives is taken as the step's own
// failure, as a file system that lacks the step gives it. `after_step` runs right after it with
// its outcome. Empty in the program.
struct PublishHooks {
    std::function<void(std::uint64_t copied)> after_copy_step;
    std::function<int(NameStep, const std::filesystem::path& from, const std::filesystem::path& to)> before_step;
    std::function<void(NameStep, const std::filesystem::path& from, const std::filesystem::path& to, int failed)>
        after_step;
};

// The verified output: its hidden name, the file, and an open descriptor of it.
struct HeldOutputFile {
    std::filesystem::path path;
    FileId file;
    int fd = -1;
};

// The source as the import found it: the file, and its size and last-write time then, which a
// program that keeps it open and writes into it changes.
struct ImportedSource {
    FileId file;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;  // 100 ns units since 1601, as file stamps carry it
};

// Whether `now` is of the imported file, with nothing written into it since.
bool is_as_imported(const platform::FileStamp& now, const ImportedSource& source);

// Where replace mode puts the source: its backup name, and a parking name beside it for the
// moment it leaves its own name (where the file system cannot swap two names); both unique to
// this program, and neither a name that the clearing of outputs left behind ever considers.
struct ReplaceNames {
    std::filesystem::path source;
    std::filesystem::path backup;
    std::filesystem::path parked;
};

// Renames without ever replacing `to` (platform::rename_no_replace_errno), the failure as its OS text.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Fails with the text of an exclusive create ("File exists (os error 17)") when anything, even a
// link that leads nowhere, has the name `path`.
Status check_name_free(const std::filesystem::path& path);

// Publishes the verified `output` at `final_path` (same folder) and flushes the folder; right
// before, runs `source_unchanged` and checks `cancel_requested`. Where the two names lie on
// different file systems (or no rename works at all), copies the output into a new hidden file
// beside the final name in 1 MiB steps (checking the flag before each), flushes, re-checks the
// source and the flag, and moves the copy there. Nothing is ever put at the final name before
// the complete output, and any failure leaves no final file behind.
Status publish_copy(const HeldOutputFile& output, const std::filesystem::path& final_path,
                    const std::atomic<bool>& cancel_requested, const std::function<Status()>& source_unchanged,
                    const PublishHooks& hooks = {});

// Gives `output` the source's mode (and owner, group and extended attributes where permitted) and
// puts it at the source's name, with the source (the imported file `source`) kept at its backup
// name, which only ever holds the source. Where names can swap, the source's name holds the
// source up to the instant it holds the output; where they cannot, the source leaves its name
// first and the output takes the free name by a step that refuses a taken one. When the file
// that leaves the source's name is not the imported one (another program saved a new version
// there), or has been written into since the import (checked inside the step that gives the
// name away, right before it, and again right after it), the step is undone, every file stays
// and nothing is published. Every step flushes the folder; a failed step puts the source back at
// its name, or the text names where it now lies.
Status publish_replace(const ReplaceNames& names, const ImportedSource& source, const HeldOutputFile& output,
                       const PublishHooks& hooks = {});

}  // namespace tavrel::desktop
