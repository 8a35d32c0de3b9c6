#pragma once
// Hidden outputs (".tavrel-<id>.<ext>") that a program left behind when it ended before it could
// publish or remove them, as a desktop that was killed or lost its power does.
#include <filesystem>

namespace tavrel::desktop {

// Removes the hidden outputs in `folder` whose owner is gone: the process recorded in the name
// no longer runs on this machine and nobody holds a lock on the file. Nothing is touched on a
// file system that other machines may share, and only regular files of exactly that name form
// are considered. Failures are ignored: what cannot be removed now is tried again next time.
void remove_orphaned_outputs(const std::filesystem::path& folder);

}  // namespace tavrel::desktop
