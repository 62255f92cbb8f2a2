#pragma once
// A reader that records every range it asks of the file, to show which
// bytes a scan really reads.

#include "core/file_buffer.h"

#include <cstdint>
#include <string>
#include <vector>

class RecordingBuffer : public ScanBuffer {
public:
    struct Range {
        std::uint64_t start;
        std::uint64_t end;
    };
    RecordingBuffer(const std::string& path, std::uint64_t window) : ScanBuffer(path, window) {}

    // Whether a read since the last clear() touched a byte of [start, end).
    bool readAny(std::uint64_t start, std::uint64_t end) const
    {
        for (const Range& range : reads)
            if (range.start < end && range.end > start) return true;
        return false;
    }
    std::vector<Range> reads;

protected:
    std::uint32_t readFile(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size, bool& failed) override
    {
        const std::uint32_t count = ScanBuffer::readFile(destination, offset, size, failed);
        reads.push_back({offset, offset + count});
        return count;
    }
};
