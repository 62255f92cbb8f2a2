#pragma once
// Reads a file ahead of its reader on a thread of its own, a few pieces
// queued at a time, so that a scan working on one stretch of its window
// finds the next ones already read. A piece is read as the system answers,
// never retried: it ends at the first error or short read, and what it did
// not get is left to the reader's own read, which alone retries, counts and
// logs.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class ReadAhead {
public:
    // One read as the system answers it: the count read, and `failed` set
    // when the device reported an error. Called on the thread; it must not
    // log (the logger is the scan's).
    using ReadOnce = std::function<std::uint32_t(std::uint8_t*, std::uint64_t, std::uint32_t, bool&)>;

    struct Piece {
        std::uint8_t* destination;
        std::uint64_t offset;
        std::uint32_t size;
        // Bytes read before the first error or short read.
        std::uint32_t count;
    };
    static constexpr std::size_t capacity = 8;

    // Null when no thread can be started: the reader then reads alone.
    static std::unique_ptr<ReadAhead> start(ReadOnce readOnce);
    // Waits for the piece under way; the pieces after it are not read.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Queues a read of `size` bytes at file `offset` into `destination`,
    // which nothing else may touch until the piece is collected or
    // dropped. Only while fewer than `capacity` pieces are queued.
    void post(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size);
    // Pieces posted and neither collected nor dropped.
    std::size_t queued() const { return m_posted - m_collected; }
    // Waits for the oldest queued piece and hands it over. None when the
    // thread has not begun it (a busy machine may leave it waiting for a
    // CPU): then every queued piece is dropped, and the caller reads itself.
    std::optional<Piece> collect();
    // Drops every queued piece: waits for the one under way, reads no other.
    void dropAll();
    // Waits until every queued piece has been read.
    void awaitQueued();

private:
    explicit ReadAhead(ReadOnce readOnce);
    void run();
    std::uint32_t read(const Piece& piece) const;

    ReadOnce m_readOnce;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    // Pieces by sequence number modulo the capacity: posted, read (or
    // skipped) by the thread, collected. Posted and collected change only on
    // the poster's thread.
    std::array<Piece, capacity> m_pieces {};
    std::size_t m_posted = 0;
    std::size_t m_read = 0;
    std::size_t m_collected = 0;
    bool m_reading = false;
    bool m_stop = false;
    std::thread m_thread;
};
