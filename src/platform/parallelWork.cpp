/*
 * Spreads numbered work over threads that claim it from shared state, so a thread that failed to
 * start costs speed but no piece. onWorkers is the base: it runs one body on the caller and its
 * helpers, joins them, then rethrows. forEachIndex builds on it with an atomic counter and a stop
 * flag. PiecesInOrder keeps its own threads instead; they and take() meet through one mutex and
 * one condition variable, which guard the window of pieces and the made flags.
 */
#include "platform/parallelWork.h"

#include <algorithm>
#include <atomic>

#include "platform/usableCores.h"

namespace nv {

namespace {

// Starts body(first), body(first + 1), ... on up to `wanted` threads, as many
// as the system gives.
template <class Body>
void startThreads(std::vector<std::thread>& threads, std::size_t wanted, unsigned first, const Body& body) {
    try {
        // Reserving first means a later emplace_back never reallocates; threads started before a
        // failure stay in the vector for the caller to join.
        threads.reserve(wanted);
        for (std::size_t t = 0; t < wanted; ++t) threads.emplace_back(body, first + static_cast<unsigned>(t));
    } catch (const std::system_error&) {
        // Fewer threads: the shares are taken, not given.
    } catch (const std::bad_alloc&) {
        // The same when memory for a thread ran short.
    }
}

// The first exception of several threads.
class FirstException {
public:
    void keep() {
        const std::lock_guard lock(mutex_);
        if (!failed_) failed_ = std::current_exception();
    }
    // Reads without the lock, so it may run only after the threads that call keep() are joined.
    void rethrow() const {
        if (failed_) std::rethrow_exception(failed_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr failed_;
};

}  // namespace

unsigned workersFor(std::size_t most) {
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(usableCores(), most)));
}

void onWorkers(unsigned workers, const std::function<void(unsigned worker)>& body) {
    FirstException failed;
    const auto guarded = [&](unsigned worker) {
        try {
            body(worker);
        } catch (...) {
            failed.keep();
        }
    };
    std::vector<std::thread> helpers;
    // With 4 workers the helpers are 1 to 3; with 0 or 1 there are none and worker 0 still runs
    // below.
    startThreads(helpers, workers > 1 ? workers - 1 : 0, 1, guarded);
    guarded(0);
    for (std::thread& helper : helpers) helper.join();
    failed.rethrow();
}

std::optional<Failure> forEachIndex(std::size_t count, unsigned workers,
                                    const std::function<std::optional<Failure>(std::size_t index, unsigned worker)>& work,
                                    const std::function<bool(unsigned worker)>& joins) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failureMutex;
    std::optional<Failure> failure;
    // One past the last index, so the first failure recorded is always smaller.
    std::size_t failedAt = count;
    onWorkers(static_cast<unsigned>(std::min<std::size_t>(std::max(1u, workers), std::max<std::size_t>(1, count))),
              [&](unsigned worker) {
                  if (worker > 0 && joins && !joins(worker)) return;
                  try {
                      // Indices are handed out in rising order and a claimed one is still worked
                      // after stop is set, so when i fails every smaller index has already been
                      // claimed and can still report its own failure.
                      for (std::size_t i; !stop.load(std::memory_order_relaxed) && (i = next++) < count;)
                          if (auto failed = work(i, worker)) {
                              stop = true;
                              const std::lock_guard lock(failureMutex);
                              if (i < failedAt) {
                                  failedAt = i;
                                  failure = std::move(failed);
                              }
                          }
                  } catch (...) {
                      stop = true;
                      throw;
                  }
              });
    return failure;
}

PiecesInOrder::PiecesInOrder(std::size_t count, unsigned workers, std::size_t ahead,
                             std::function<void(std::size_t index, unsigned worker)> make, unsigned leastThreads)
    : count_(count), ahead_(std::max<std::size_t>(1, ahead)), make_(std::move(make)), made_(count, 0) {
    startThreads(threads_, std::min<std::size_t>(workers, count), 1, [this](unsigned worker) { produce(worker); });
    if (count > 0 && threads_.size() < leastThreads) {
        // A throwing constructor runs no destructor, and destroying a joinable std::thread
        // terminates the process, so the threads are joined here.
        end();
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
}

PiecesInOrder::~PiecesInOrder() { end(); }

void PiecesInOrder::end() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
}

void PiecesInOrder::produce(unsigned worker) {
    for (;;) {
        std::size_t i;
        {
            std::unique_lock lock(mutex_);
            // With ahead_ 2 and taken_ 0, pieces 0 and 1 may start; piece 2 waits until take(1)
            // moves the window.
            changed_.wait(lock, [&] { return stop_ || next_ >= count_ || next_ < taken_ + ahead_; });
            if (stop_ || next_ >= count_) return;
            i = next_++;
        }
        try {
            make_(i, worker);
        } catch (...) {
            {
                const std::lock_guard lock(mutex_);
                if (!failed_) failed_ = std::current_exception();
                stop_ = true;
            }
            changed_.notify_all();
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            made_[i] = 1;
        }
        // Producers and the taker wait on the same condition variable, so waking just one could
        // wake the wrong one.
        changed_.notify_all();
    }
}

void PiecesInOrder::take(std::size_t index) {
    {
        std::unique_lock lock(mutex_);
        taken_ = index;
        if (!threads_.empty()) {
            lock.unlock();
            changed_.notify_all();
            lock.lock();
            changed_.wait(lock, [&] { return made_[index] != 0 || failed_; });
            // A piece finished before another one failed is still handed over; the exception comes
            // at the first piece not made.
            if (failed_ && !made_[index]) std::rethrow_exception(failed_);
            return;
        }
    }
    make_(index, 0);
}

}  // namespace nv
