#include "core/retrying_reads.h"

#include "core/logging.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

RetryingReads::RetryingReads(std::string fileName, std::uint64_t fileSize)
    : m_fileName(std::move(fileName))
    , m_fileSize(fileSize)
{
}

RetryingReads::~RetryingReads()
{
    // A destructor must not throw: the line is lost only with the memory to write it.
    try {
        logPending();
    } catch (...) {
    }
}

std::uint32_t RetryingReads::read(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size,
                                  const ReadOnce& readOnce)
{
    if (!reachesPending(offset, size)) logPending();
    bool failed = false;
    const std::uint32_t count = readOnce(destination, offset, size, failed);
    if (!failed) return count;
    // Only what lies inside the file can be unreadable; past it is the end.
    const std::uint64_t inFile = offset + count < m_fileSize ? m_fileSize - offset - count : 0;
    const auto rest = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - count, inFile));
    return count + readRetrying(destination + count, offset + count, rest, readOnce);
}

// Halves the range at 4 KiB boundaries of the file until each failing piece
// is one 4 KiB block (or the part of one the range covers), which reads as zeros.
std::uint32_t RetryingReads::readRetrying(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size,
                                          const ReadOnce& readOnce)
{
    if (size == 0) return 0;
    bool failed = false;
    const std::uint32_t count = readOnce(destination, offset, size, failed);
    if (!failed) return count;
    if (count > 0) return count + readRetrying(destination + count, offset + count, size - count, readOnce);
    const std::uint64_t end = offset + size;
    std::uint64_t middle = (offset + size / 2) / smallestRetry * smallestRetry;
    if (middle <= offset) middle = (offset / smallestRetry + 1) * smallestRetry;
    if (middle >= end) {
        std::fill(destination, destination + size, std::uint8_t{0});
        noteUnreadable(offset, size);
        return size;
    }
    const auto first = static_cast<std::uint32_t>(middle - offset);
    const std::uint32_t head = readRetrying(destination, offset, first, readOnce);
    if (head < first) return head;
    return head + readRetrying(destination + first, middle, size - first, readOnce);
}

// The device loses whole blocks: the block of each failed byte is the
// region, counted once however often it is read again, and logged as part
// of the region it touches.
void RetryingReads::noteUnreadable(std::uint64_t offset, std::uint64_t length)
{
    const std::uint64_t blockStart = offset / smallestRetry * smallestRetry;
    const std::uint64_t blockEnd =
        std::min((offset + length + smallestRetry - 1) / smallestRetry * smallestRetry, m_fileSize);
    std::uint64_t start = blockStart;
    std::uint64_t end = blockEnd;
    auto region = m_unreadable.upper_bound(start);
    if (region != m_unreadable.begin() && std::prev(region)->second >= start) --region;
    std::uint64_t fresh = 0;
    std::uint64_t position = start;
    while (region != m_unreadable.end() && region->first <= end) {
        if (region->first > position) fresh += region->first - position;
        position = std::max(position, region->second);
        start = std::min(start, region->first);
        end = std::max(end, region->second);
        region = m_unreadable.erase(region);
    }
    if (position < end) fresh += end - position;
    m_unreadable[start] = end;
    // Regions are whole blocks: the block is known, or all of it is fresh.
    if (fresh == 0) return;
    m_unreadableBytes += fresh;
    if (m_pendingEnd > m_pendingStart && blockStart <= m_pendingEnd && blockEnd >= m_pendingStart) {
        m_pendingStart = std::min(m_pendingStart, blockStart);
        m_pendingEnd = std::max(m_pendingEnd, blockEnd);
        return;
    }
    logPending();
    m_pendingStart = blockStart;
    m_pendingEnd = blockEnd;
}

bool RetryingReads::reachesPending(std::uint64_t offset, std::uint32_t size) const
{
    return m_pendingEnd > m_pendingStart && offset <= m_pendingEnd && offset + size >= m_pendingStart;
}

bool RetryingReads::overlapsUnreadable(std::uint64_t offset, std::uint64_t size) const
{
    if (size == 0 || m_unreadable.empty()) return false;
    // The last region starting before the range's end is the only one that
    // can reach into it: regions never overlap.
    auto region = m_unreadable.lower_bound(offset + size);
    if (region == m_unreadable.begin()) return false;
    return std::prev(region)->second > offset;
}

void RetryingReads::logPending()
{
    if (m_pendingEnd <= m_pendingStart) return;
    VANTREL_LOG(Logger::WARNING, "read error in " << m_fileName << " at " << m_pendingStart << ", "
                                                   << m_pendingEnd - m_pendingStart << " bytes: read as zeros");
    m_pendingStart = m_pendingEnd = 0;
}

std::uint32_t readDescriptorAt(int fd, std::uint8_t* destination, std::uint64_t offset, std::uint32_t size,
                               bool& failed)
{
    constexpr auto maxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (offset > maxOffset || size > maxOffset - offset) return 0;
    std::uint32_t count = 0;
    while (count < size) {
        const ssize_t got = ::pread(fd, destination + count, size - count, static_cast<off_t>(offset + count));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        count += static_cast<std::uint32_t>(got);
    }
    return count;
}

std::uint32_t readStreamAt(std::FILE* file, std::uint8_t* destination, std::uint64_t offset, std::uint32_t size,
                           bool& failed)
{
    if (::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    const std::size_t count = std::fread(destination, 1, size, file);
    if (count < size) {
        failed = std::ferror(file) != 0;
        std::clearerr(file);
    }
    return static_cast<std::uint32_t>(count);
}

std::uint32_t StreamReads::read(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size) const
{
    if (!file || size == 0 || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
    const auto once = [stream = file](std::uint8_t* to, std::uint64_t at, std::uint32_t count, bool& failed) {
        return readStreamAt(stream, to, at, count, failed);
    };
    if (reads) return reads->read(destination, offset, size, once);
    bool failed = false;
    return once(destination, offset, size, failed);
}
