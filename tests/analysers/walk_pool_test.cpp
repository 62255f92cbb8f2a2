// The process's walk pool: its size from the CPUs the process may use, one
// pool for every user at a time, a bounded queue, and an owner's work gone
// from it once the owner withdraws; and a scout's window on the input.

#include "analysers/walkpool/WalkPool.h"
#include "analysers/walkpool/WalkReads.h"
#include "core/cpu_count.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>
#include <string>
#include <vector>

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
    EXPECT_EQ(cpu_count::usableCpus(), static_cast<unsigned>(CPU_COUNT(&set)));
}

TEST(WalkPool, IsOneForEveryUserAtATime)
{
    const std::shared_ptr<WalkPool> first = WalkPool::shared();
    ASSERT_TRUE(first);
    EXPECT_EQ(WalkPool::shared(), first);
    EXPECT_EQ(first->threadCount(), WalkPool::threadsFor(cpu_count::usableCpus()));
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

// A search walking forward takes the bytes its window holds while they are
// enough, and reads a window from where it stands otherwise, also after a
// unit's length was followed far ahead; the bytes are the file's either
// way, up to its end. (How many bytes come back tells which window gave them.)
TEST(ScoutWindow, TakesTheHeldBytesOnOnlyWhileTheyAreEnough)
{
    const std::string path = (std::filesystem::temp_directory_path()
        / ("vantrel_scout_window_" + std::to_string(::getpid()))).string();
    std::vector<std::uint8_t> file(10000);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7 % 251);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const int fd = walk_reads::openInput(path.c_str());
    ASSERT_GE(fd, 0);
    struct Case {
        std::int64_t jump; // a read of 16 bytes there after the window at 0 (-1: none)
        std::int64_t offset;
        std::size_t size;
    };
    const Case cases[] = {
        {-1, 100, 4096 - 100},   // held
        {-1, 3584, 512},         // just enough held
        {-1, 3585, 4096},        // one byte short: read from there
        {-1, 4096, 4096},        // past the window
        {-1, 9990, 10},          // the end of the input
        {-1, 10000, 0},          // past it
        {9000, 100, 4096 - 100}, // still held after a jump
        {9000, 9100, 900},       // held by the jump's window
        {5000, 6000, 5000 + 4096 - 6000}, // from the middle of the jump's window
    };
    for (const Case& c : cases) {
        ScoutWindow window(fd, static_cast<std::int64_t>(file.size()), 4096);
        ASSERT_EQ(window.read(0, 16).size(), 16u);
        if (c.jump >= 0) {
            ASSERT_EQ(window.read(c.jump, 16).size(), 16u);
        }
        const std::span<const std::uint8_t> bytes = window.readOn(c.offset, 512, 4096);
        ASSERT_EQ(bytes.size(), c.size) << c.offset << " after " << c.jump;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin() + c.offset)) << c.offset;
    }
    // Two reads in turn far apart: each keeps its window.
    ScoutWindow window(fd, static_cast<std::int64_t>(file.size()), 4096);
    const std::span<const std::uint8_t> head = window.read(100, 6);
    const std::span<const std::uint8_t> far = window.read(8000, 6);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), file.begin() + 100));
    EXPECT_TRUE(std::equal(far.begin(), far.end(), file.begin() + 8000));
    ::close(fd);
    std::remove(path.c_str());
}

} // namespace
