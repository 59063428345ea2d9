#pragma once
// Work shared out among threads, the one way the engine does it: a fixed set
// of workers over numbered pieces of work, pieces made side by side and taken
// in order, and a job beside the calling thread. The calling thread always
// works too; a thread that cannot start (std::system_error, or memory for it
// running short) leaves its share to the workers that run, the calling thread
// at least, so that no work is lost and nothing waits for a thread that never
// came. What a worker throws ends the others at their next piece and is
// thrown again on the calling thread once all have ended.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/failure.h"

namespace nv {

// Workers for a piece of parallel work: the processors this process may run
// on, no more than most, at least one.
unsigned workersFor(std::size_t most);

// Runs body(worker) on `workers` workers at once: worker 0 on this thread,
// the others on threads started here, as many as the system gives. Returns
// once all have ended; the first exception one of them threw is thrown here.
// As a thread may not start, body takes its work from what the workers share,
// not by its number alone.
void onWorkers(unsigned workers, const std::function<void(unsigned worker)>& body);

// Runs work(index, worker) for every index in [0, count) on up to `workers`
// workers (as onWorkers), each taking the next index not yet taken. The first
// failure, a Failure returned or an exception thrown, ends the others before
// their next index; once all have ended the exception is thrown here, else
// the Failure of the smallest index that failed is returned. When `joins` is
// given, each started thread asks it first: false leaves its share to the others.
std::optional<Failure> forEachIndex(std::size_t count, unsigned workers,
                                    const std::function<std::optional<Failure>(std::size_t index, unsigned worker)>& work,
                                    const std::function<bool(unsigned worker)>& joins = {});

// Pieces [0, count) made side by side and taken in order: make(index, worker)
// runs on up to `workers` threads started here (workers 1 to n), never more
// than `ahead` pieces beyond the one being taken; take(i) on this thread
// waits for piece i, the pieces before it being done with. Where no thread
// starts, take(i) makes the piece here (as worker 0). What make throws ends
// the others and is thrown by take. The threads end with the pieces they hold
// when the object goes.
class PiecesInOrder {
public:
    // With leastThreads, fewer started threads than that (for any piece at
    // all) throw std::system_error here, once those started have ended, as
    // for a run that needs them.
    PiecesInOrder(std::size_t count, unsigned workers, std::size_t ahead,
                  std::function<void(std::size_t index, unsigned worker)> make, unsigned leastThreads = 0);
    ~PiecesInOrder();
    PiecesInOrder(const PiecesInOrder&) = delete;
    PiecesInOrder& operator=(const PiecesInOrder&) = delete;

    void take(std::size_t index);
    // How many threads make the pieces; 0 when this one does.
    std::size_t threads() const { return threads_.size(); }

private:
    void produce(unsigned worker);
    void end();

    std::size_t count_, ahead_;
    std::function<void(std::size_t, unsigned)> make_;
    std::vector<char> made_;
    std::size_t next_ = 0, taken_ = 0;
    bool stop_ = false;
    std::exception_ptr failed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
};

// Starts job on a thread of its own where the system gives one; else the
// future runs it here when its outcome is asked for.
template <class Job>
auto besideThis(Job job) -> std::future<decltype(job())> {
    try {
        return std::async(std::launch::async, job);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return std::async(std::launch::deferred, std::move(job));
}

}  // namespace nv
