/*
 * Runs nv::writeThrough against a scripted write callback instead of a real file. The callback
 * plays a case's outcomes in order, collects the accepted bytes and checks that it is offered
 * exactly what remains. The returned error, collected bytes and number of calls are then compared
 * with the case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/blockWrites.h"

namespace {

// What one write call does: writes `count` bytes (all that are left when
// count is `rest`), or fails with `error` when count is -1.
struct Call {
    long long count;
    int error = 0;
};
constexpr long long rest = 1LL << 40;

TEST(PlatformFiles, WriteAllGoesOnPastShortAndInterruptedWritesAndStopsAtAFailure) {
    const std::string bytes = "0123456789";
    struct Case {
        const char* name;
        std::vector<Call> calls;
        int result;
        std::string written;
    };
    const Case cases[] = {
        {"in one call", {{rest}}, 0, bytes},
        {"short writes", {{3}, {1}, {5}, {rest}}, 0, bytes},
        {"interrupted", {{-1, EINTR}, {2}, {-1, EINTR}, {-1, EINTR}, {rest}}, 0, bytes},
        {"nothing written", {{4}, {0}}, EIO, "0123"},
        {"disk full", {{4}, {-1, ENOSPC}}, ENOSPC, "0123"},
        {"failure at once", {{-1, EBADF}}, EBADF, ""},
    };
    for (const Case& c : cases) {
        std::string written;
        std::size_t made = 0;
        const int result = nv::writeThrough(bytes, [&](std::string_view offered) -> long long {
            // A failed call adds nothing to written, so after EINTR the same bytes must be offered
            // again; after {3}, {1} the next offer is "456789".
            EXPECT_EQ(offered, std::string_view(bytes).substr(written.size())) << c.name << ": only the rest";
            if (made == c.calls.size()) {
                ADD_FAILURE() << c.name << ": a write call after the last one expected";
                errno = EBADF;
                return -1;
            }
            const Call call = c.calls[made++];
            if (call.count < 0) {
                errno = call.error;
                return -1;
            }
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(call.count), offered.size());
            written.append(offered.substr(0, n));
            // Returning 0 leaves errno alone, so the EIO expected for {4}, {0} has to come from
            // writeThrough itself.
            return static_cast<long long>(n);
        });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(written, c.written) << c.name;
        // Giving up with EIO right after the short write of 4 would pass both checks above; made,
        // 1 instead of 2, shows it.
        EXPECT_EQ(made, c.calls.size()) << c.name << ": every call made";
    }
    EXPECT_EQ(nv::writeThrough("", [](std::string_view) -> long long {
                  ADD_FAILURE() << "nothing to write makes no call";
                  return -1;
              }),
              0);
}

}  // namespace
