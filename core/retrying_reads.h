#pragma once
// Failing media (a card that returns EIO) must not end a run: a range that
// cannot be read is tried again in smaller pieces down to 4 KiB, and what
// stays unreadable reads as zeros, logged once per region and counted.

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
    void setFileSize(std::uint64_t fileSize) { m_fileSize = fileSize; }

    // Up to `size` bytes at `offset`: one read, and the rule above for the
    // part of the file it could not read. The count delivered.
    std::uint32_t read(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size, const ReadOnce& readOnce);
    // Bytes that could not be read and were taken as zeros, each counted once.
    std::uint64_t unreadableBytes() const { return m_unreadableBytes; }

    // Whether [offset, offset + size) holds a byte found unreadable.
    bool overlapsUnreadable(std::uint64_t offset, std::uint64_t size) const;

    static constexpr std::uint32_t smallestRetry = 4096;

private:
    std::uint32_t readRetrying(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size,
                               const ReadOnce& readOnce);
    void noteUnreadable(std::uint64_t offset, std::uint64_t length);
    void logUnreadable();

    std::string m_fileName;
    std::uint64_t m_fileSize;
    // Known unreadable regions, first byte to end; the pending one is logged
    // when the read that found it ends.
    std::map<std::uint64_t, std::uint64_t> m_unreadable;
    std::uint64_t m_unreadableBytes = 0;
    std::uint64_t m_pendingStart = 0;
    std::uint64_t m_pendingLength = 0;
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
