/*
 * Counts the processors in the calling thread's affinity mask, falling back to the hardware count,
 * which is 0 when unknown, and then to 1.
 */
#include "platform/cores.hpp"

#include <sched.h>
#include <thread>

namespace tavrel::desktop::platform {

std::size_t usable_cores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&allowed));
    const unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? online : 1;
}

}  // namespace tavrel::desktop::platform
