#pragma once
#include <string>

namespace tavrel::desktop {

// "<pid>-<nanoseconds since 1970, 100 ns resolution>-<process-wide counter>": never equal twice in one process.
std::string unique_id();

}  // namespace tavrel::desktop
