// Work shared out among threads: every piece done once, the first failure
// ending the others and coming back to the caller, and the work done all the
// same when the system starts no thread.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/parallelWork.h"
#include "support/childProcess.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace nv {
namespace {

// Runs every index of count on workers; the indices done, each counted.
std::vector<int> doneOnce(std::size_t count, unsigned workers) {
    std::vector<std::atomic<int>> done(count);
    EXPECT_FALSE(forEachIndex(count, workers, [&](std::size_t i, unsigned) -> std::optional<Failure> {
        ++done[i];
        return std::nullopt;
    }));
    return {done.begin(), done.end()};
}

TEST(ParallelWork, EveryIndexIsDoneOnce) {
    for (const std::size_t count : {0, 1, 7, 10000})
        for (const unsigned workers : {1u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(count) + " on " + std::to_string(workers));
            EXPECT_EQ(doneOnce(count, workers), std::vector<int>(count, 1));
        }
}

// A failure (returned or thrown) at index 40 ends the workers early: far from
// all of the 100,000 indices are done, and what comes back is index 40's.
TEST(ParallelWork, FirstFailureEndsTheOthersAndComesBack) {
    constexpr std::size_t count = 100000;
    for (const bool thrown : {false, true}) {
        SCOPED_TRACE(thrown ? "thrown" : "returned");
        std::atomic<std::size_t> done{0};
        const auto work = [&](std::size_t i, unsigned) -> std::optional<Failure> {
            ++done;
            if (i >= 40 && i % 40 == 0) {
                if (thrown) throw std::runtime_error("at " + std::to_string(i));
                return Failure{{}, i, "fehlgeschlagen"};
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            return std::nullopt;
        };
        if (thrown) {
            EXPECT_THROW(forEachIndex(count, 4, work), std::runtime_error);
        } else {
            const auto failure = forEachIndex(count, 4, work);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->line, 40u);
        }
        EXPECT_LT(done.load(), count / 10);
    }
}

// The pieces are taken in order, never more than `ahead` made beyond the one
// taken; what make throws comes out of take, the threads ended.
TEST(ParallelWork, PiecesComeInOrderAndNoFurtherAhead) {
    constexpr std::size_t count = 2000, ahead = 5;
    std::vector<std::size_t> value(count);
    std::atomic<std::size_t> taken{0};
    std::atomic<bool> tooFar{false};
    {
        PiecesInOrder pieces(count, 4, ahead, [&](std::size_t i, unsigned) {
            if (i >= taken.load() + ahead) tooFar = true;
            value[i] = i * 3;
        });
        for (std::size_t i = 0; i < count; ++i) {
            pieces.take(i);
            ASSERT_EQ(value[i], i * 3);
            taken = i + 1;
        }
    }
    EXPECT_FALSE(tooFar);

    PiecesInOrder failing(count, 4, ahead, [](std::size_t i, unsigned) {
        if (i == 30) throw std::runtime_error("30");
    });
    EXPECT_THROW(for (std::size_t i = 0; i < count; ++i) failing.take(i), std::runtime_error);
}

#ifndef _WIN32
// With no thread beyond the process's own (a cap on the account's processes)
// everything is done on the calling thread; a run that needs a thread is
// refused with std::system_error, and a job beside is run when asked for.
TEST(ParallelWork, NoThreadLeavesTheWorkToTheCallingThread) {
    const auto child = test::inChild(test::Confine::Unprivileged, [] {
        const rlimit one{1, 1};
        if (setrlimit(RLIMIT_NPROC, &one) != 0) return std::string("no cap");
        std::string seen;
        std::atomic<int> done{0}, elsewhere{0};
        const auto failure = forEachIndex(1000, 8, [&](std::size_t, unsigned worker) -> std::optional<Failure> {
            ++done;
            elsewhere += worker != 0;
            return std::nullopt;
        });
        seen += std::to_string(done) + " " + std::to_string(elsewhere) + (failure ? " failed" : "") + "\n";
        std::vector<std::size_t> made;
        PiecesInOrder pieces(4, 4, 2, [&](std::size_t i, unsigned worker) { made.push_back(i * 10 + worker); });
        for (std::size_t i = 0; i < 4; ++i) pieces.take(i);
        for (const std::size_t m : made) seen += std::to_string(m) + " ";
        seen += std::to_string(pieces.threads()) + "\n";
        try {
            PiecesInOrder needed(4, 4, 2, [](std::size_t, unsigned) {}, 1);
            seen += "not refused\n";
        } catch (const std::system_error&) {
            seen += "refused\n";
        }
        auto beside = besideThis([] { return std::this_thread::get_id(); });
        seen += beside.get() == std::this_thread::get_id() ? "here" : "elsewhere";
        return seen;
    });
    ASSERT_TRUE(child.ran);
    if (child.skipped || child.reply == "no cap") GTEST_SKIP() << "no cap on the account's processes";
    EXPECT_EQ(child.reply, "1000 0\n0 10 20 30 0\nrefused\nhere");
}
#endif

}  // namespace
}  // namespace nv
