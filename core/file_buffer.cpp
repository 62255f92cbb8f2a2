#include "core/file_buffer.h"

#include "core/assertion.h"
#include "core/logging.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

ScanBuffer::ScanBuffer(const std::string& fileName, std::uint64_t windowSize)
    : m_fileName(fileName)
    , m_buffer_size(windowSize)
{
    VANTREL_ASSERT("file_buffer", "ScanBuffer",
                   windowSize > 0 && windowSize <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
    open();
    m_buffer = new std::uint8_t[windowSize]();
    if (m_file) {
        m_valid = static_cast<std::int32_t>(read(m_buffer, 0, static_cast<std::uint32_t>(m_buffer_size)));
        m_available = m_valid;
    }
}

ScanBuffer::~ScanBuffer()
{
    delete[] m_buffer;
    if (m_file) std::fclose(m_file);
}

void ScanBuffer::open()
{
    m_file = std::fopen(m_fileName.c_str(), "rb");
    struct stat status {};
    if (m_file && (::fstat(::fileno(m_file), &status) != 0 || S_ISDIR(status.st_mode))) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_file) {
        VANTREL_LOG(Logger::ERROR, "ScanBuffer error opening file " << m_fileName);
        return;
    }
    // Seeking to the end also measures block devices, whose stat size is 0.
    if (::fseeko(m_file, 0, SEEK_END) == 0) {
        const off_t end = ::ftello(m_file);
        m_fileSize = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
    ::fseeko(m_file, 0, SEEK_SET);
}

const std::uint8_t* ScanBuffer::get(std::uint64_t offset, std::uint32_t size)
{
    VANTREL_ASSERT("file_buffer", "get", offset >= m_offset);
    VANTREL_ASSERT("file_buffer", "get", size <= m_buffer_size);
    const std::uint64_t intoWindow = offset - m_offset;
    const auto valid = static_cast<std::uint64_t>(m_valid);
    if (intoWindow <= valid && size <= valid - intoWindow) {
        m_available = static_cast<std::int32_t>(valid - intoWindow);
        return m_buffer + intoWindow;
    }
    refill(offset);
    return m_buffer;
}

const std::uint8_t* ScanBuffer::peek(std::uint64_t offset, std::uint32_t& held) const
{
    held = 0;
    const auto valid = static_cast<std::uint64_t>(std::max(m_valid, 0));
    if (offset < m_offset || offset - m_offset >= valid) return nullptr;
    held = static_cast<std::uint32_t>(valid - (offset - m_offset));
    return m_buffer + (offset - m_offset);
}

void ScanBuffer::refill(std::uint64_t offset)
{
    m_offset = offset;
    // An empty window, so that the read below goes to the file.
    m_valid = 0;
    m_valid = static_cast<std::int32_t>(read(m_buffer, offset, static_cast<std::uint32_t>(m_buffer_size)));
    m_lastRead = static_cast<std::uint32_t>(m_valid);
    m_available = m_valid;
}

std::uint32_t ScanBuffer::bytesInFile(std::uint64_t offset, std::int64_t size) const
{
    const std::uint64_t inFile = offset < m_fileSize ? m_fileSize - offset : 0;
    const std::uint64_t wanted = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    return static_cast<std::uint32_t>(
        std::min({wanted, inFile, static_cast<std::uint64_t>(std::numeric_limits<std::uint32_t>::max())}));
}

const std::uint8_t* ScanBuffer::windowServes(std::uint64_t offset, std::uint32_t size) const
{
    // The analysers read mostly what the scan's window holds: a copy costs
    // no system call and gives the same bytes. Only a window that refill()
    // loaded: the constructor's read cannot reach a derived reader's
    // readFile, so the first window may differ from what a read gives.
    const auto valid = static_cast<std::uint64_t>(std::max(m_valid, 0));
    if (m_offset > 0 && offset >= m_offset && offset - m_offset <= valid && size <= valid - (offset - m_offset))
        return m_buffer + (offset - m_offset);
    return nullptr;
}

const std::uint8_t* ScanBuffer::heldBlock(std::uint64_t offset, std::int64_t size, std::uint32_t& count) const
{
    count = bytesInFile(offset, size);
    if (!m_file || count == 0) return nullptr;
    return windowServes(offset, count);
}

ScanBlock ScanBuffer::readBlock(std::uint64_t offset, std::int64_t size, ReadBuffer& buffer)
{
    m_lastRead = 0;
    const std::uint32_t count = bytesInFile(offset, size);
    if (count == 0) return ScanBlock();
    std::uint8_t* bytes = buffer.reserve(count);
    if (!bytes) {
        VANTREL_LOG(Logger::ERROR, "ScanBuffer out of memory reading " << count << " bytes at " << offset);
        return ScanBlock();
    }
    m_lastRead = read(bytes, offset, count);
    return ScanBlock(bytes, m_lastRead, false);
}

ScanBlock ScanBuffer::readBlock(std::uint64_t offset, std::int64_t size)
{
    m_lastRead = 0;
    const std::uint32_t count = bytesInFile(offset, size);
    if (count == 0) return ScanBlock();
    // The count comes from the file's own size fields: fail cleanly, never abort.
    auto* bytes = new (std::nothrow) std::uint8_t[count]();
    if (!bytes) {
        VANTREL_LOG(Logger::ERROR, "ScanBuffer out of memory reading " << count << " bytes at " << offset);
        return ScanBlock();
    }
    m_lastRead = read(bytes, offset, count);
    return ScanBlock(bytes, m_lastRead, true);
}

std::uint32_t ScanBuffer::read(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size)
{
    if (!m_file || size == 0) return 0;
    if (const std::uint8_t* held = windowServes(offset, size)) {
        std::memcpy(destination, held, size);
        return size;
    }
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
    bool failed = false;
    const std::uint32_t count = readFile(destination, offset, size, failed);
    if (!failed) return count;
    // Only what lies inside the file can be unreadable; past it is the end.
    const std::uint64_t inFile = offset + count < m_fileSize ? m_fileSize - offset - count : 0;
    const auto rest = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - count, inFile));
    const std::uint32_t recovered = count + readRetrying(destination + count, offset + count, rest);
    logUnreadable();
    return recovered;
}

bool ScanBuffer::copyTo(int destinationFd, std::uint64_t at, std::uint64_t offset, std::uint32_t size)
{
    return m_file && copyBetweenFiles(::fileno(m_file), offset, destinationFd, at, size);
}

bool copyBetweenFiles(int sourceFd, std::uint64_t offset, int destinationFd, std::uint64_t at, std::uint64_t size)
{
    constexpr auto maxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (offset > maxOffset || size > maxOffset - offset || at > maxOffset - size) return false;
    auto from = static_cast<off_t>(offset);
    auto to = static_cast<off_t>(at);
    for (std::uint64_t left = size; left > 0;) {
        const ssize_t copied = ::copy_file_range(sourceFd, &from, destinationFd, &to, left, 0);
        // 0: the input ended early (it shrank); the reading way says so.
        if (copied <= 0 || static_cast<std::uint64_t>(copied) > left) return false;
        left -= static_cast<std::uint64_t>(copied);
    }
    return true;
}

std::uint32_t ScanBuffer::readFile(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size, bool& failed)
{
    if (::fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    const std::size_t count = std::fread(destination, 1, size, m_file);
    if (count < size) {
        failed = std::ferror(m_file) != 0;
        std::clearerr(m_file);
    }
    return static_cast<std::uint32_t>(count);
}

// Halves the range at 4 KiB boundaries of the file until each failing piece
// is one 4 KiB block (or the part of one the range covers), which reads as zeros.
std::uint32_t ScanBuffer::readRetrying(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size)
{
    if (size == 0) return 0;
    bool failed = false;
    const std::uint32_t count = readFile(destination, offset, size, failed);
    if (!failed) return count;
    if (count > 0) return count + readRetrying(destination + count, offset + count, size - count);
    const std::uint64_t end = offset + size;
    std::uint64_t middle = (offset + size / 2) / smallestRetry * smallestRetry;
    if (middle <= offset) middle = (offset / smallestRetry + 1) * smallestRetry;
    if (middle >= end) {
        std::fill(destination, destination + size, std::uint8_t{0});
        noteUnreadable(offset, size);
        return size;
    }
    const auto first = static_cast<std::uint32_t>(middle - offset);
    const std::uint32_t head = readRetrying(destination, offset, first);
    if (head < first) return head;
    return head + readRetrying(destination + first, middle, size - first);
}

// The device loses whole blocks: the block of each failed byte is the
// region, counted and logged once however often windows and analysers
// read it again.
void ScanBuffer::noteUnreadable(std::uint64_t offset, std::uint64_t length)
{
    std::uint64_t start = offset / smallestRetry * smallestRetry;
    std::uint64_t end = std::min((offset + length + smallestRetry - 1) / smallestRetry * smallestRetry, m_fileSize);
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
    if (fresh == 0) return;
    m_unreadableBytes += fresh;
    const std::uint64_t freshStart = end - fresh;
    if (m_pendingLength != 0 && m_pendingStart <= freshStart && m_pendingStart + m_pendingLength >= freshStart) {
        m_pendingLength = end - m_pendingStart;
        return;
    }
    logUnreadable();
    m_pendingStart = freshStart;
    m_pendingLength = fresh;
}

void ScanBuffer::logUnreadable()
{
    if (m_pendingLength == 0) return;
    VANTREL_LOG(Logger::WARNING, "read error in " << m_fileName << " at " << m_pendingStart << ", " << m_pendingLength
                                                   << " bytes: read as zeros");
    m_pendingLength = 0;
}
