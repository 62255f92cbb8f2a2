// The process's walk pool: its size from the CPUs the process may use, one
// pool for every user at a time, a bounded queue, and an owner's work gone
// from it once the owner withdraws.

#include "analysers/walkpool/WalkPool.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

TEST(WalkPool, LeavesTwoOfTheProcesssCpusToTheScanAndTheWriter)
{
    struct Case {
        unsigned cpus;
        unsigned threads;
    };
    for (const Case& c : {Case {0, 1}, Case {1, 1}, Case {2, 1}, Case {3, 1}, Case {4, 2}, Case {8, 6}, Case {10, 8},
             Case {256, 8}})
        EXPECT_EQ(WalkPool::threadsFor(c.cpus), c.threads) << c.cpus << " CPUs";
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    EXPECT_EQ(WalkPool::usableCpus(), static_cast<unsigned>(CPU_COUNT(&set)));
}

TEST(WalkPool, IsOneForEveryUserAtATime)
{
    const std::shared_ptr<WalkPool> first = WalkPool::shared();
    ASSERT_TRUE(first);
    EXPECT_EQ(WalkPool::shared(), first);
    EXPECT_EQ(first->threadCount(), WalkPool::threadsFor(WalkPool::usableCpus()));
}

// Holds every thread of the pool in work of its own until released.
class BusyPool {
public:
    explicit BusyPool(WalkPool& pool)
        : m_pool(pool)
    {
        for (std::size_t i = 0; i < pool.threadCount(); ++i)
            EXPECT_TRUE(pool.submit(this, [this] {
                std::unique_lock lock(m_mutex);
                ++m_busy;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return m_released; });
            }));
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_busy == m_pool.threadCount(); });
    }
    ~BusyPool()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        m_pool.withdraw(this);
    }

private:
    WalkPool& m_pool;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_busy = 0;
    bool m_released = false;
};

TEST(WalkPool, QueuesABoundedCountAndDropsAWithdrawnOwnersWork)
{
    const std::shared_ptr<WalkPool> pool = WalkPool::shared();
    ASSERT_TRUE(pool);
    std::atomic<int> ran {0};
    const int owner = 0;
    {
        const BusyPool busy(*pool);
        for (std::size_t i = 0; i < WalkPool::maxQueued; ++i)
            ASSERT_TRUE(pool->submit(&owner, [&] { ++ran; })) << i;
        EXPECT_FALSE(pool->submit(&owner, [&] { ++ran; }));
        pool->withdraw(&owner);
    }
    EXPECT_EQ(ran.load(), 0);
    // Work queued after the withdrawal runs, and withdrawing waits for it.
    ASSERT_TRUE(pool->submit(&owner, [&] { ++ran; }));
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    ASSERT_TRUE(pool->submit(&owner, [&] {
        const std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    }));
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    lock.unlock();
    pool->withdraw(&owner);
    EXPECT_EQ(ran.load(), 1);
}

} // namespace
