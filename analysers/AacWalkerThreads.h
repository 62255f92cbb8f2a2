#pragma once
// What the threads that walk AAC frames ahead of the scan share: how many
// walkers the machine can spare, reads of the input by position, and the
// loop each walker runs over its queue.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace aac_walkers {

// Walker threads beside the scan: the cores the scan and the writer leave, at most 8.
unsigned count();

// Ends a scout and its walkers: `stop` set under the lock, both kinds of
// waiter woken, every thread joined.
void stopThreads(std::mutex& mutex, bool& stop, std::condition_variable& scoutWake,
                 std::condition_variable& walkerWake, std::vector<std::thread>& threads);

// Reads up to `count` bytes at `offset` of the file `fd` into `into`: the
// count read, fewer only at the end of the file, 0 on a read error (the scan
// then reads those bytes its own way).
std::size_t readAt(int fd, std::int64_t offset, std::size_t count, std::uint8_t* into);

// The oldest job no walker has taken yet; call with the queue's lock held.
template <typename Job>
std::shared_ptr<Job> firstPending(const std::deque<std::shared_ptr<Job>>& jobs)
{
    for (const std::shared_ptr<Job>& job : jobs)
        if (job->state == Job::State::Pending) return job;
    return nullptr;
}

// One walker's loop, entered with `lock` held: takes the oldest pending job,
// works it without the lock, and hands it back through `finish(job, walked)`
// with the lock held again. A job that throws (out of memory) counts as not
// walked: the scan then walks it itself.
template <typename Job, typename Work, typename Finish>
void runWalker(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, const bool& stop,
               const std::deque<std::shared_ptr<Job>>& jobs, Work work, Finish finish)
{
    for (;;) {
        std::shared_ptr<Job> job;
        wake.wait(lock, [&] { return stop || (job = firstPending(jobs)) != nullptr; });
        if (stop) return;
        job->state = Job::State::Running;
        lock.unlock();
        bool walked = false;
        try {
            walked = work(*job);
        } catch (const std::exception&) {
            walked = false;
        }
        lock.lock();
        finish(*job, walked);
    }
}

} // namespace aac_walkers
