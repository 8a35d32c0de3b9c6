#pragma once
// The kinds of file system that publication tells apart, stood in for on the test's own file
// system by refusing, before it runs, each step the kind lacks, with the errno it gives.
#include "core/publish.hpp"

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace tavrel::desktop::test {

struct FileSystemKind {
    const char* name;
    bool links;       // a file may have a second name
    bool exchange;    // two names may swap their files in one step
    bool no_replace;  // a rename may refuse a taken name by itself
};

inline void PrintTo(const FileSystemKind& kind, std::ostream* out) { *out << kind.name; }

// Every kind, with where it is met.
inline constexpr FileSystemKind kFileSystemKinds[] = {
    {"LinksAndSwaps", true, true, true},         // ext4, XFS, Btrfs, tmpfs
    {"SwapsWithoutLinks", false, true, true},    // ext4 with fs.protected_hardlinks, another user's movie
    {"LinksOnly", true, false, false},           // NFS, SMB, sshfs
    {"NoReplaceRenameOnly", false, false, true}, // exFAT, FAT
    {"RenamesOnly", false, false, false},        // some FUSE file systems
};

// A step, as a test names it.
std::string step_name(NameStep step);

using StepAction = std::function<void(NameStep, const std::filesystem::path& from, const std::filesystem::path& to)>;

// A before_step hook that stands in for `kind` and runs `action` before every step that the kind has.
std::function<int(NameStep, const std::filesystem::path&, const std::filesystem::path&)> as_file_system(
    FileSystemKind kind, StepAction action = {});

// Saves `text` at `path` as editors save: written under another name, then renamed over it.
void save_as_editors_do(const std::filesystem::path& path, const std::string& text);

}  // namespace tavrel::desktop::test
