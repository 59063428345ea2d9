/*
 * Checks that usableCores counts the processors the process may run on at the moment of the call.
 * The test saves the current set, compares the count with it, then narrows the set to one and to
 * two processors and asks again each time. Affinity has one form for Windows and one for other
 * systems; read has to succeed first, because allowed and restore work from the set it saved.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/usableCores.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace {
using nv::usableCores;

// The processors this process may run on now, one bit each, and a way to
// narrow them to the first `count` of those and to give the old ones back.
#ifdef _WIN32
struct Affinity {
    DWORD_PTR saved = 0, system = 0;
    bool read() { return GetProcessAffinityMask(GetCurrentProcess(), &saved, &system) != 0; }
    std::vector<int> allowed() const {
        std::vector<int> cpus;
        for (int i = 0; i < 64; ++i)
            if (saved & (DWORD_PTR{1} << i)) cpus.push_back(i);
        return cpus;
    }
    bool narrow(const std::vector<int>& cpus) {
        DWORD_PTR mask = 0;
        for (int cpu : cpus) mask |= DWORD_PTR{1} << cpu;
        return SetProcessAffinityMask(GetCurrentProcess(), mask) != 0;
    }
    void restore() { SetProcessAffinityMask(GetCurrentProcess(), saved); }
};
#else
struct Affinity {
    cpu_set_t saved{};
    // Process number 0 means the calling thread, so narrowing acts on the same thread that then
    // calls usableCores.
    bool read() { return sched_getaffinity(0, sizeof saved, &saved) == 0; }
    std::vector<int> allowed() const {
        std::vector<int> cpus;
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &saved)) cpus.push_back(i);
        return cpus;
    }
    bool narrow(const std::vector<int>& cpus) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : cpus) CPU_SET(cpu, &set);
        return sched_setaffinity(0, sizeof set, &set) == 0;
    }
    void restore() { sched_setaffinity(0, sizeof saved, &saved); }
};
#endif

TEST(UsableCores, FollowsTheProcessorsTheProcessMayRunOn) {
    Affinity affinity;
    ASSERT_TRUE(affinity.read());
    const std::vector<int> cpus = affinity.allowed();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(usableCores(), cpus.size());
    // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1.
    EXPECT_LE(usableCores(), std::max(1u, std::thread::hardware_concurrency()));
    for (std::size_t count : {std::size_t{1}, std::size_t{2}}) {
        if (count > cpus.size()) continue;
        if (!affinity.narrow(std::vector<int>(cpus.begin(), cpus.begin() + static_cast<long>(count))))
            GTEST_SKIP() << "the system does not let the process narrow its processors";
        // Asked while narrowed but compared after restore, so a failed comparison is reported with
        // the old processors back in place.
        const unsigned seen = usableCores();
        affinity.restore();
        EXPECT_EQ(seen, count) << "with the process narrowed to " << count << " processors";
    }
    EXPECT_EQ(usableCores(), cpus.size());
}

}  // namespace
