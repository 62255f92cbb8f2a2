/*
 * Runs queued work on a few threads that share one deque under one mutex. submit wakes a thread,
 * which takes the front item, notes its owner in m_running and works it with the lock released.
 * withdraw relies on that note: it drops the owner's queued items, then sleeps until no entry of
 * the owner is left.
 */
#include "analysers/walkpool/WalkPool.h"

#include "core/cpu_count.h"

#include <algorithm>
#include <system_error>

std::shared_ptr<WalkPool> WalkPool::shared()
{
    static std::mutex mutex;
    // Held weakly, so this static does not keep the threads alive; a call after the last user let
    // go builds a new pool.
    static std::weak_ptr<WalkPool> current;
    const std::lock_guard lock(mutex);
    if (std::shared_ptr<WalkPool> pool = current.lock()) return pool;
    std::shared_ptr<WalkPool> pool(new WalkPool());
    const unsigned wanted = threadsFor(cpu_count::usableCpus());
    try {
        for (unsigned i = 0; i < wanted; ++i) pool->m_threads.emplace_back(&WalkPool::run, pool.get());
    } catch (const std::system_error&) {
        // Fewer threads than wanted still help.
    }
    if (pool->m_threads.empty()) return nullptr;
    current = pool;
    return pool;
}

WalkPool::~WalkPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

unsigned WalkPool::threadsFor(unsigned cpus)
{
    constexpr unsigned maxThreads = 8;
    // Up to 3 CPUs give 1 thread, 6 give 4, and 10 or more give 8.
    return std::clamp(cpus > 2 ? cpus - 2 : 1u, 1u, maxThreads);
}

bool WalkPool::submit(const void* owner, Work work, bool first)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stop || m_queue.size() >= maxQueued) return false;
        if (first)
            m_queue.push_front({owner, std::move(work)});
        else
            m_queue.push_back({owner, std::move(work)});
    }
    m_wake.notify_one();
    return true;
}

void WalkPool::withdraw(const void* owner)
{
    std::unique_lock lock(m_mutex);
    std::erase_if(m_queue, [&](const Item& item) { return item.owner == owner; });
    m_ended.wait(lock, [&] { return std::ranges::find(m_running, owner) == m_running.end(); });
}

void WalkPool::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        // Noted under the same lock hold as the pop, so withdraw finds the item either queued or
        // running, not in between.
        m_running.push_back(item.owner);
        lock.unlock();
        item.work();
        // Released before the owner may go: what it captured goes with it.
        item.work = nullptr;
        lock.lock();
        // Takes out a single entry, since an owner with several items under way has one for each.
        m_running.erase(std::ranges::find(m_running, item.owner));
        m_ended.notify_all();
    }
}
