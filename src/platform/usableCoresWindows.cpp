#include "platform/usableCores.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

namespace nv {

unsigned usableCores() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    return std::max(1u, std::thread::hardware_concurrency());
}

void yieldProcessorsToOtherWork() {
    // Threads started later begin at the normal priority again: only this one gives way.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace nv
