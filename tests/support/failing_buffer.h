#pragma once
// A failing card: reads of chosen ranges of a file fail as a device
// returning EIO does.

#include "core/file_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Reads up to the first failing byte, then reports an error, as read(2) on a
// bad sector does.
class FailingBuffer : public ScanBuffer {
public:
    struct Range {
        std::uint64_t start;
        std::uint64_t end;
    };
    // Read as the tool's reader reads: only what the scan holds.
    FailingBuffer(const std::string& path, std::uint64_t window, std::vector<Range> bad)
        : ScanBuffer(path, window), m_bad(std::move(bad))
    {
    }
    // The reading-ahead thread calls readFile() too.
    ~FailingBuffer() override { stopReadingAhead(); }
    std::atomic<int> failedReads = 0;

protected:
    std::uint32_t readFile(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size, bool& failed) override
    {
        std::uint64_t firstBad = offset + size;
        for (const Range& range : m_bad)
            if (range.start < offset + size && range.end > offset) firstBad = std::min(firstBad, std::max(range.start, offset));
        if (firstBad == offset + size) return ScanBuffer::readFile(destination, offset, size, failed);
        ++failedReads;
        bool ignored = false;
        const auto good = static_cast<std::uint32_t>(firstBad - offset);
        const std::uint32_t count = good ? ScanBuffer::readFile(destination, offset, good, ignored) : 0;
        failed = true;
        return count;
    }

private:
    std::vector<Range> m_bad;
};
