/*
 * Support for the walker threads; pread takes its own offset, so threads sharing one descriptor
 * never disturb each other's position.
 */
#include "analysers/AacWalkerThreads.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace aac_walkers {

unsigned count()
{
    constexpr unsigned maxWalkers = 8;
    const unsigned cores = std::thread::hardware_concurrency();
    // Compared before subtracting, as the unsigned count may be 0: 2 cores give 1 walker, 16 give
    // 8.
    return std::clamp(cores > 2 ? cores - 2 : 1u, 1u, maxWalkers);
}

void stopThreads(std::mutex& mutex, bool& stop, std::condition_variable& scoutWake,
                 std::condition_variable& walkerWake, std::vector<std::thread>& threads)
{
    {
        const std::lock_guard lock(mutex);
        stop = true;
    }
    // The lock is released by now: a woken waiter must retake it to see the flag and return.
    scoutWake.notify_all();
    walkerWake.notify_all();
    for (std::thread& thread : threads) thread.join();
}

std::size_t readAt(int fd, std::int64_t offset, std::size_t count, std::uint8_t* into)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, into + done, count - done, static_cast<off_t>(offset) + done);
        if (got < 0 && errno == EINTR) continue;
        // Drops what earlier passes read, so a short nonzero count means end of file.
        if (got < 0) return 0;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

} // namespace aac_walkers
