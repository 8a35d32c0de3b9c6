#pragma once
// Starting helper programs (the file manager, the notices viewer) without waiting for them.
#include "common/result.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrel::desktop::platform {

// Starts argv[0], searched in PATH, with exactly these arguments and no shell. The child inherits
// the standard streams, with an empty signal mask and the default SIGPIPE action. A thread of its
// own reaps it and then calls on_exit (when given) with whether it exited with status 0. Fails with
// the OS error text.
Status start_detached(const std::vector<std::string>& argv, std::function<void(bool succeeded)> on_exit = {});

// "file://" and the absolute path with every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& absolute_path);

}  // namespace tavrel::desktop::platform
