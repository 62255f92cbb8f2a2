#include "core/file_buffer.h"

#include "core/assertion.h"
#include "core/logging.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
// A window of whole huge pages is laid on them: the reads into it and the
// searches over it then walk a handful of pages instead of thousands, which
// under a virtual machine costs the system as much again as the copy.
constexpr std::uint64_t hugePage = 2u << 20;
// Large enough that a read costs little beside its copy, small enough that a
// scan that jumps away waits little for a piece it no longer wants.
constexpr std::uint32_t largestPiece = 1u << 20;

std::uint8_t* allocateWindow(std::uint64_t size)
{
    if (size < hugePage) return static_cast<std::uint8_t*>(::operator new(size));
    auto* window = static_cast<std::uint8_t*>(::operator new(size, std::align_val_t {hugePage}));
    // Only advice: where the system has no huge page, the window stays as it is.
    ::madvise(window, size / hugePage * hugePage, MADV_HUGEPAGE);
    return window;
}

void releaseWindow(std::uint8_t* window, std::uint64_t size)
{
    if (size < hugePage)
        ::operator delete(window);
    else
        ::operator delete(window, std::align_val_t {hugePage});
}
}

ScanBuffer::ScanBuffer(const std::string& fileName, std::uint64_t windowSize)
    : m_fileName(fileName)
    , m_reads(fileName)
    , m_buffer_size(windowSize)
{
    VANTREL_ASSERT("file_buffer", "ScanBuffer",
                   windowSize > 0 && windowSize <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
    open();
    // Not zeroed, and nothing read yet: the window's bytes are read as the
    // scan holds them, through readFile() (a derived reader's too), so a
    // small input touches little of it and the first window serves reads.
    m_buffer = allocateWindow(windowSize);
    if (m_file) {
        moveWindow(0);
        m_available = m_valid;
    }
}

ScanBuffer::~ScanBuffer()
{
    tellBorrowers();
    for (const std::weak_ptr<WindowBorrower>& lent : m_borrowers)
        if (const std::shared_ptr<WindowBorrower> borrower = lent.lock()) borrower->lenderGone(*this);
    stopReadingAhead();
    releaseWindow(m_buffer, m_buffer_size);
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
    const std::uint8_t* window = place(offset, size);
    m_lastRead = 0;
    if (m_available > 0) m_available = static_cast<std::int32_t>(hold(offset, static_cast<std::uint32_t>(m_available)));
    return window;
}

const std::uint8_t* ScanBuffer::place(std::uint64_t offset, std::uint32_t size)
{
    VANTREL_ASSERT("file_buffer", "get", offset >= m_offset);
    VANTREL_ASSERT("file_buffer", "get", size <= m_buffer_size);
    const std::uint64_t intoWindow = offset - m_offset;
    const auto valid = static_cast<std::uint64_t>(m_valid);
    if (intoWindow > valid || size > valid - intoWindow) moveWindow(offset);
    m_placed = static_cast<std::uint32_t>(offset - m_offset);
    m_available = m_valid - static_cast<std::int32_t>(m_placed);
    return m_buffer + m_placed;
}

std::uint32_t ScanBuffer::hold(std::uint64_t offset, std::uint32_t size)
{
    const auto valid = static_cast<std::uint64_t>(std::max(m_valid, 0));
    if (offset < m_offset || offset - m_offset >= valid) return 0;
    const auto from = static_cast<std::uint32_t>(offset - m_offset);
    const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(valid, std::uint64_t {from} + size));
    // Only a scan that asks for the bytes after those it holds reads on
    // ahead: one that jumps leaves the bytes between unread.
    const bool inOrder = m_heldTo > m_heldFrom && from >= m_heldFrom && from <= m_heldTo;
    // Held bytes must be one stretch: a request outside it starts a new one.
    if (from < m_heldFrom || from > m_heldTo) {
        if (from < m_heldHigh) tellBorrowers();
        // What was read ahead from there on is kept; the rest is left.
        if (from < m_heldTo || from > m_aheadTo) dropReadAhead(from);
        m_heldFrom = m_heldTo = from;
    }
    if (to > m_heldTo) {
        m_lastRead = holdTo(to);
        if (inOrder) readPiecesAhead(m_lastRead);
    }
    return std::min(to, m_heldTo) - from;
}

std::uint32_t ScanBuffer::holdTo(std::uint32_t to)
{
    const std::uint32_t start = m_heldTo;
    while (m_readAhead && m_readAhead->queued() > 0 && m_aheadTo < to) collectPiece();
    m_heldTo = std::min(m_aheadTo, to);
    while (m_heldTo < to) {
        const Stretch next = nextStretch(m_heldTo, to);
        if (next.run) {
            std::memset(m_buffer + m_heldTo, next.run->value, next.end - m_heldTo);
            m_heldTo = m_aheadTo = next.end;
            continue;
        }
        const std::uint32_t wanted = next.end - m_heldTo;
        const std::uint32_t got = readFromFile(m_buffer + m_heldTo, m_offset + m_heldTo, wanted);
        m_heldTo += got;
        m_aheadTo = m_heldTo;
        // Read by the scan itself: what stopped a piece is behind.
        if (m_heldTo > m_aheadLimit) m_aheadLimit = std::numeric_limits<std::uint32_t>::max();
        // The file ended before its size said (it shrank): the window ends there.
        if (got < wanted) {
            m_valid = static_cast<std::int32_t>(m_heldTo);
            m_available = std::max(0, m_valid - static_cast<std::int32_t>(m_placed));
            break;
        }
    }
    m_heldHigh = std::max(m_heldHigh, m_heldTo);
    return m_heldTo - start;
}

void ScanBuffer::collectPiece()
{
    // A piece the thread has not begun is read sooner by the scan itself.
    const std::optional<ReadAhead::Piece> piece = m_readAhead->collect();
    if (!piece) return;
    m_aheadTo += piece->count;
    if (piece->count == piece->size) return;
    // An error or the file's end: the scan's own read meets it, as it
    // would have without reading ahead; the pieces after it no longer follow.
    m_aheadLimit = m_aheadTo;
    m_readAhead->dropAll();
}

void ScanBuffer::dropReadAhead(std::uint32_t from)
{
    if (m_readAhead && m_readAhead->queued() > 0) m_readAhead->dropAll();
    m_aheadTo = from;
}

void ScanBuffer::readPiecesAhead(std::uint32_t taken)
{
    if (!m_readAhead) return;
    // Never more than two pieces beyond the bytes held.
    std::uint32_t end =
        std::min({static_cast<std::uint32_t>(std::max(m_valid, 0)), m_aheadLimit, m_heldTo + 2 * largestPiece});
    std::uint32_t next = m_readAhead->queued() > 0 ? m_piecesTo : m_aheadTo;
    // A run of one value measured already is set when the scan reaches it.
    const Stretch unknown = nextStretch(next, std::max(next, end));
    if (unknown.run) return;
    end = unknown.end;
    while (next < end && m_readAhead->queued() < ReadAhead::capacity) {
        // The scan asks for twice as much each time, up to its largest stretch.
        const std::uint32_t size = std::min({end - next, largestPiece, std::max(2 * taken, next - m_heldTo)});
        if (size == 0) return;
        m_readAhead->post(m_buffer + next, m_offset + next, size);
        next += size;
        m_piecesTo = next;
    }
}

ScanBuffer::Stretch ScanBuffer::nextStretch(std::uint32_t from, std::uint32_t to) const
{
    const auto at = static_cast<std::int64_t>(m_offset + from);
    const KnownRuns::Run* run = m_knownRuns.atOrAfter(at);
    const std::int64_t length = to - from;
    if (!run || run->start - at >= length) return {to, nullptr};
    if (run->start > at) return {from + static_cast<std::uint32_t>(run->start - at), nullptr};
    return {from + static_cast<std::uint32_t>(std::min(run->end - at, length)), run};
}

void ScanBuffer::startReadingAhead()
{
    if (!m_file || m_readAhead) return;
    m_readAhead = ReadAhead::start([this](std::uint8_t* to, std::uint64_t at, std::uint32_t count, bool& failed) {
        return readFile(to, at, count, failed);
    });
}

void ScanBuffer::awaitReadingAhead()
{
    if (m_readAhead) m_readAhead->awaitQueued();
}

void ScanBuffer::stopReadingAhead()
{
    if (!m_readAhead) return;
    dropReadAhead(m_aheadTo);
    m_readAhead.reset();
}

const std::uint8_t* ScanBuffer::peek(std::uint64_t offset, std::uint32_t& held) const
{
    held = 0;
    if (offset < m_offset || offset - m_offset < m_heldFrom || offset - m_offset >= m_heldTo) return nullptr;
    held = static_cast<std::uint32_t>(m_heldTo - (offset - m_offset));
    return m_buffer + (offset - m_offset);
}

void ScanBuffer::moveWindow(std::uint64_t offset)
{
    tellBorrowers();
    // The pieces read ahead belong to the window as it stood.
    dropReadAhead(0);
    m_offset = offset;
    m_valid = m_file ? static_cast<std::int32_t>(bytesInFile(offset, static_cast<std::int64_t>(m_buffer_size))) : 0;
    m_heldFrom = m_heldTo = 0;
    m_aheadLimit = std::numeric_limits<std::uint32_t>::max();
}

void ScanBuffer::lendHeldBytes(const std::weak_ptr<WindowBorrower>& borrower)
{
    std::erase_if(m_borrowers, [](const std::weak_ptr<WindowBorrower>& lent) { return lent.expired(); });
    m_borrowers.push_back(borrower);
}

bool ScanBuffer::holds(const std::uint8_t* bytes, std::size_t size) const
{
    // Compared as addresses: bytes from elsewhere are never the window's.
    const auto at = reinterpret_cast<std::uintptr_t>(bytes);
    const auto from = reinterpret_cast<std::uintptr_t>(m_buffer + m_heldFrom);
    const auto to = reinterpret_cast<std::uintptr_t>(m_buffer + m_heldTo);
    return at >= from && at <= to && size <= to - at;
}

void ScanBuffer::tellBorrowers()
{
    m_heldHigh = 0;
    for (const std::weak_ptr<WindowBorrower>& lent : m_borrowers)
        if (const std::shared_ptr<WindowBorrower> borrower = lent.lock()) borrower->windowChanging();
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
    // no system call and gives the same bytes.
    if (offset < m_offset || offset - m_offset < m_heldFrom || offset - m_offset > m_heldTo)
        return nullptr;
    const std::uint64_t from = offset - m_offset;
    return size <= m_heldTo - from ? m_buffer + from : nullptr;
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

ScanBlock ScanBuffer::viewBlock(std::uint64_t offset, std::int64_t size, ReadBuffer& buffer)
{
    std::uint32_t count = 0;
    if (const std::uint8_t* held = heldBlock(offset, size, count)) {
        m_lastRead = count;
        return ScanBlock(const_cast<std::uint8_t*>(held), count, false);
    }
    return readBlock(offset, size, buffer);
}

ScanBlock ScanBuffer::readBlock(std::uint64_t offset, std::int64_t size)
{
    m_lastRead = 0;
    const std::uint32_t count = bytesInFile(offset, size);
    if (count == 0) return ScanBlock();
    // The count comes from the file's own size fields: fail cleanly, never
    // abort. Not zeroed: the block shows only the bytes really read.
    auto* bytes = new (std::nothrow) std::uint8_t[count];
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
    return readFromFile(destination, offset, size);
}

std::uint32_t ScanBuffer::readFromFile(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size)
{
    if (!m_file || size == 0) return 0;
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
    return readDescriptorAt(::fileno(m_file), destination, offset, size, failed);
}
