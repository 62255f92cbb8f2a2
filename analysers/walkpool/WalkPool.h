#pragma once
// The threads that work ahead of the scan, one set for the whole process:
// as many as the CPUs the process may run on leave beside the scan and the
// writer, taking work from one bounded queue. Every walk-ahead of the
// process queues here; the users hold the pool while they need it, and the
// last one to let go ends its threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class WalkPool {
public:
    using Work = std::function<void()>;

    // The process's pool, started on first use; null when no thread starts
    // (the scan then works alone).
    static std::shared_ptr<WalkPool> shared();
    ~WalkPool();
    WalkPool(const WalkPool&) = delete;
    WalkPool& operator=(const WalkPool&) = delete;

    // Queues `work` on behalf of `owner`, behind what is queued or, `first`,
    // in front of it (work that plans more work, lest it wait behind what
    // it planned). False when the queue is full: the owner does the work
    // itself or queues it later. Work must not throw.
    bool submit(const void* owner, Work work, bool first = false);
    // Drops the owner's queued work and waits until none of its work runs;
    // call without holding any lock the owner's work takes.
    void withdraw(const void* owner);

    std::size_t threadCount() const { return m_threads.size(); }

    // Work queued at most, for all users together.
    static constexpr std::size_t maxQueued = 256;
    // Threads beside the scan and the writer for a process that may run on
    // `cpus` CPUs: at least one, at most 8.
    static unsigned threadsFor(unsigned cpus);

private:
    WalkPool() = default;
    void run();

    struct Item {
        const void* owner;
        Work work;
    };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_ended;
    std::deque<Item> m_queue;
    // The owner of each piece of work under way.
    std::vector<const void*> m_running;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
