#pragma once
// Failing media (a card that returns EIO) must not end a run: a range that
// cannot be read is tried again in smaller pieces down to 4 KiB, and what
// stays unreadable reads as zeros, logged once per region and counted.
// A region is logged once the reads have left it: a scan crosses it in
// many small reads, each of which may find a block of it.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

class RetryingReads {
public:
    // One read as the system answers it: the count read, and `failed` set
    // when the device reported an error.
    using ReadOnce = std::function<std::uint32_t(std::uint8_t*, std::uint64_t, std::uint32_t, bool&)>;

    explicit RetryingReads(std::string fileName, std::uint64_t fileSize = 0);
    // A region not logged yet is logged now: no region goes unlogged.
    ~RetryingReads();
    RetryingReads(const RetryingReads&) = delete;
    RetryingReads& operator=(const RetryingReads&) = delete;
    void setFileSize(std::uint64_t fileSize) { m_fileSize = fileSize; }

    // Up to `size` bytes at `offset`: one read, and the rule above for the
    // part of the file it could not read. The count delivered.
    std::uint32_t read(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size, const ReadOnce& readOnce);
    // Bytes that could not be read and were taken as zeros, each counted once.
    std::uint64_t unreadableBytes() const { return m_unreadableBytes; }
    // Logs the region found last if it is not logged yet: for the owner
    // whose reads of the file are done, so that its lines come before
    // those of the reads that follow, and before a run's summary.
    void logPending();

    // Whether [offset, offset + size) holds a byte found unreadable.
    bool overlapsUnreadable(std::uint64_t offset, std::uint64_t size) const;

    static constexpr std::uint32_t smallestRetry = 4096;

private:
    std::uint32_t readRetrying(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size,
                               const ReadOnce& readOnce);
    // `offset` and `length` lie in one block.
    void noteUnreadable(std::uint64_t offset, std::uint64_t length);
    // Whether [offset, offset + size] reaches the region not logged yet.
    bool reachesPending(std::uint64_t offset, std::uint32_t size) const;

    std::string m_fileName;
    std::uint64_t m_fileSize;
    // Known unreadable regions, first byte to end.
    std::map<std::uint64_t, std::uint64_t> m_unreadable;
    std::uint64_t m_unreadableBytes = 0;
    // The region found last and not logged yet, [start, end); empty when
    // there is none. It grows while the reads go on through it.
    std::uint64_t m_pendingStart = 0;
    std::uint64_t m_pendingEnd = 0;
};

// One read of the file descriptor at `offset` (RetryingReads::ReadOnce),
// its position left alone: one system call for reads of any size, where a
// stdio stream would read small ones twice after every seek.
std::uint32_t readDescriptorAt(int fd, std::uint8_t* destination, std::uint64_t offset, std::uint32_t size,
                               bool& failed);

// One stdio read at `offset` (RetryingReads::ReadOnce); the stream's error
// flag is cleared again.
std::uint32_t readStreamAt(std::FILE* file, std::uint8_t* destination, std::uint64_t offset, std::uint32_t size,
                           bool& failed);

// A stdio stream read at offsets, its read errors handled by `reads`; with
// no `reads`, what a failed read could not give stays as it was.
struct StreamReads {
    StreamReads(std::FILE* stream, RetryingReads* retrying = nullptr) : file(stream), reads(retrying) {}
    // The count delivered; 0 when the stream cannot be positioned there.
    std::uint32_t read(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size) const;

    std::FILE* file;
    RetryingReads* reads;
};
