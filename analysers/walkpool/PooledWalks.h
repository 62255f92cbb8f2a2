#pragma once
// What every walk-ahead shares: a descriptor of the input of its own, its
// work on the process's pool, and the lock over its jobs. A scout step and
// the walks it plans are jobs on the pool; the scan claims a job no thread
// took up yet instead of waiting behind other work.

#include "analysers/walkpool/WalkPool.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

class PooledWalks {
public:
    PooledWalks(const PooledWalks&) = delete;
    PooledWalks& operator=(const PooledWalks&) = delete;

protected:
    PooledWalks(int fd, std::int64_t inputSize, std::shared_ptr<WalkPool> pool);
    // Closes the input; the derived class has called stopWork() already.
    ~PooledWalks();
    // Ends the work on the pool: nothing queued runs any more, and what
    // runs has ended. The first thing the derived destructor does.
    void stopWork();

    // Under the lock: queues the scout's next step, in front of the walks,
    // unless stopping, one is queued or running, or there is no room ahead.
    // A full queue leaves it to the scan's next call.
    void queueScout(bool room, WalkPool::Work step);
    // Under the lock, at the end of a step: another may be queued.
    void scoutStepEnded() { m_scoutQueued = false; }
    // Under the lock: queues a job; when it cannot be, the scan works it itself.
    void queueJob(WalkPool::Work job);

    // Works `job` (a Pending, Running, Done, Failed state) once, unless
    // someone claimed it: claimed under the lock, worked by `work(job)`
    // (true when it could be) without it, then done or failed with the
    // waiters woken.
    template <typename Job, typename Work>
    void workOnce(Job& job, Work work)
    {
        std::unique_lock lock(m_mutex);
        if (job.state != Job::State::Pending) return;
        job.state = Job::State::Running;
        lock.unlock();
        bool worked = false;
        try {
            worked = work(job);
        } catch (const std::exception&) {
            worked = false;
        }
        lock.lock();
        job.state = worked ? Job::State::Done : Job::State::Failed;
        m_jobDone.notify_all();
    }
    // Under `lock`: waits until the job has been worked.
    template <typename Job>
    void waitWorked(std::unique_lock<std::mutex>& lock, const Job& job)
    {
        m_jobDone.wait(lock, [&] { return job.state == Job::State::Done || job.state == Job::State::Failed; });
    }

    const int m_fd;
    const std::int64_t m_inputSize;
    std::mutex m_mutex;
    bool m_stop = false;

private:
    const std::shared_ptr<WalkPool> m_pool;
    std::condition_variable m_jobDone;
    bool m_scoutQueued = false;
};
