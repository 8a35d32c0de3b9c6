#pragma once
// A text no other call in this process returns: names of temporary files, backups and movie ids.
#include <string>

namespace tavrel::desktop::platform {

// "<pid>-<nanoseconds since 1970, 100 ns resolution>-<process-wide counter>": never equal twice in one process.
std::string unique_id();

}  // namespace tavrel::desktop::platform
