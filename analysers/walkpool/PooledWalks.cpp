/*
 * Ties one owner's jobs to the shared pool: queueing looks at m_stop under the lock, so nothing
 * new enters once stopWork has set it.
 */
#include "analysers/walkpool/PooledWalks.h"

#include <unistd.h>

PooledWalks::PooledWalks(int fd, std::int64_t inputSize, std::shared_ptr<WalkPool> pool)
    : m_fd(fd)
    , m_inputSize(inputSize)
    , m_pool(std::move(pool))
{
}

PooledWalks::~PooledWalks()
{
    ::close(m_fd);
}

void PooledWalks::stopWork()
{
    {
        // Every job is queued under the lock after a look at the stop.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // The lock is released by now, because a running job needs it to finish and withdraw waits for
    // that job.
    m_pool->withdraw(this);
}

void PooledWalks::queueScout(bool room, WalkPool::Work step)
{
    if (m_stop || m_scoutQueued || !room) return;
    m_scoutQueued = m_pool->submit(this, std::move(step), true);
}

void PooledWalks::queueJob(WalkPool::Work job)
{
    if (!m_stop) m_pool->submit(this, std::move(job));
}
