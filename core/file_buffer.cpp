#include "core/file_buffer.h"

#include "core/assertion.h"
#include "core/logging.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

ScanBuffer::ScanBuffer(const std::string& fileName, std::uint64_t windowSize)
    : m_fileName(fileName)
    , m_reads(fileName)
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
    m_reads.setFileSize(m_fileSize);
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
    m_windowRead = false;
    m_valid = static_cast<std::int32_t>(read(m_buffer, offset, static_cast<std::uint32_t>(m_buffer_size)));
    m_lastRead = static_cast<std::uint32_t>(m_valid);
    m_available = m_valid;
    m_windowRead = true;
}

void ScanBuffer::rereadWindow()
{
    if (m_file) refill(m_offset);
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
    if (m_windowRead && offset >= m_offset && offset - m_offset <= valid && size <= valid - (offset - m_offset))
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
    return m_reads.read(destination, offset, size,
                        [this](std::uint8_t* to, std::uint64_t at, std::uint32_t count, bool& failed) {
                            return readFile(to, at, count, failed);
                        });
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
    return readStreamAt(m_file, destination, offset, size, failed);
}
