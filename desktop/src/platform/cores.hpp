#pragma once
// How much work this process may run at once.
#include <cstddef>

namespace tavrel::desktop::platform {

// The processors this process may run on (its CPU affinity, so `taskset` counts); at least 1.
std::size_t usable_cores();

}  // namespace tavrel::desktop::platform
