#pragma once
// A reader that records every range it asks of the file, to show which
// bytes a scan really reads.

#include "core/file_buffer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RecordingBuffer : public ScanBuffer {
public:
    struct Range {
        std::uint64_t start;
        std::uint64_t end;
    };
    RecordingBuffer(const std::string& path, std::uint64_t window) : ScanBuffer(path, window) {}
    // The reading-ahead thread calls readFile() too.
    ~RecordingBuffer() override { stopReadingAhead(); }

    // Whether a read since the last clear() touched a byte of [start, end).
    bool readAny(std::uint64_t start, std::uint64_t end) const
    {
        const std::lock_guard lock(m_mutex);
        for (const Range& range : reads)
            if (range.start < end && range.end > start) return true;
        return false;
    }
    // Forgets the reads so far.
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        reads.clear();
    }
    std::vector<Range> reads;
    // Reads made by another thread than the one that opened the file.
    std::atomic<int> readsElsewhere = 0;

protected:
    std::uint32_t readFile(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size, bool& failed) override
    {
        const std::uint32_t count = ScanBuffer::readFile(destination, offset, size, failed);
        if (std::this_thread::get_id() != m_opener) ++readsElsewhere;
        const std::lock_guard lock(m_mutex);
        reads.push_back({offset, offset + count});
        return count;
    }

private:
    const std::thread::id m_opener = std::this_thread::get_id();
    mutable std::mutex m_mutex;
};
