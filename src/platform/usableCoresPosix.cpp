#include "platform/usableCores.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace nv {

unsigned usableCores() {
    const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
#if defined(__linux__)
    // The mask is sized for the machine's processors, or larger ones than the
    // fixed cpu_set_t holds.
    const int size = static_cast<int>(std::max(machine, 1024u));
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) return machine;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    unsigned allowed = 0;
    if (sched_getaffinity(0, bytes, set) == 0) allowed = static_cast<unsigned>(CPU_COUNT_S(bytes, set));
    CPU_FREE(set);
    if (allowed > 0) return allowed;
#endif
    return machine;
}

void yieldProcessorsToOtherWork() {
#if defined(__linux__)
    // The nice value is a thread's own on Linux, and a thread started later inherits it.
    constexpr int lower = 5;
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, thread);
    if (errno == 0) setpriority(PRIO_PROCESS, thread, std::min(now + lower, 19));
#endif
}

}  // namespace nv
