/*
 * Runs one thread that reads queued pieces in the order they were posted, while the poster
 * collects them in that same order. The counts of pieces posted, read and collected index one ring
 * of slots modulo the capacity. m_wake tells the thread of new work or of the stop, and m_done
 * tells the poster that a piece is finished.
 */
#include "core/read_ahead.h"

#include <system_error>
#include <utility>

std::unique_ptr<ReadAhead> ReadAhead::start(ReadOnce readOnce)
{
    std::unique_ptr<ReadAhead> reader(new ReadAhead(std::move(readOnce)));
    try {
        reader->m_thread = std::thread(&ReadAhead::run, reader.get());
    } catch (const std::system_error&) {
        return nullptr;
    }
    return reader;
}

ReadAhead::ReadAhead(ReadOnce readOnce) : m_readOnce(std::move(readOnce)) {}

ReadAhead::~ReadAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void ReadAhead::post(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size)
{
    {
        const std::lock_guard lock(m_mutex);
        m_pieces[m_posted % capacity] = {destination, offset, size, 0};
        ++m_posted;
    }
    m_wake.notify_one();
}

std::optional<ReadAhead::Piece> ReadAhead::collect()
{
    std::unique_lock lock(m_mutex);
    if (m_read == m_collected && !m_reading) {
        // The thread holds no piece and cannot take one while the mutex is held, so lowering
        // m_posted to m_read withdraws everything still waiting.
        m_posted = m_collected = m_read;
        return std::nullopt;
    }
    m_done.wait(lock, [this] { return m_read > m_collected; });
    return m_pieces[m_collected++ % capacity];
}

void ReadAhead::dropAll()
{
    std::unique_lock lock(m_mutex);
    // The thread takes no piece beyond the one under way.
    m_posted = m_read + (m_reading ? 1 : 0);
    m_done.wait(lock, [this] { return !m_reading; });
    // A piece that was under way has by now raised m_read to m_posted, so all three counters agree
    // and the queue is empty.
    m_collected = m_posted;
}

void ReadAhead::awaitQueued()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_read == m_posted; });
}

void ReadAhead::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_read < m_posted || m_stop; });
        if (m_stop) return;
        const Piece piece = m_pieces[m_read % capacity];
        m_reading = true;
        // The mutex is released during the read so that post is not held up until the piece is
        // finished.
        lock.unlock();
        const std::uint32_t count = read(piece);
        lock.lock();
        m_pieces[m_read % capacity].count = count;
        ++m_read;
        m_reading = false;
        m_done.notify_one();
    }
}

std::uint32_t ReadAhead::read(const Piece& piece) const
{
    // Nothing may escape the thread: a read that throws reads nothing, and
    // the reader reads those bytes itself.
    try {
        bool failed = false;
        const std::uint32_t count = m_readOnce(piece.destination, piece.offset, piece.size, failed);
        return count <= piece.size ? count : 0;
    } catch (...) {
        return 0;
    }
}
