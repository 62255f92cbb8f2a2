#include "movie/SampleWriteAhead.h"

#include "core/file_buffer.h"
#include "movie/SampleBytes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace {

// The thread wakes for this much to copy, not for every sample.
constexpr std::uint64_t batchBytes = 4 << 20;
// Samples that follow one another in the input are copied as one, up to this.
constexpr std::uint64_t largestExtent = 64 << 20;

}  // namespace

SampleWriteAhead::SampleWriteAhead(const std::string& inputName, int movieFd, std::uint64_t dataStart)
    : m_movieFd(movieFd)
    , m_next(dataStart)
{
    m_inputFd = ::open(inputName.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_inputFd < 0) return;
    // Seeking to the end also measures block devices, as the dump's reader does.
    const off_t end = ::lseek(m_inputFd, 0, SEEK_END);
    m_inputSize = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    try {
        m_thread = std::thread(&SampleWriteAhead::run, this);
    } catch (const std::system_error&) {
        ::close(m_inputFd);
        m_inputFd = -1;
    }
}

SampleWriteAhead::~SampleWriteAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
    if (m_inputFd >= 0) ::close(m_inputFd);
}

void SampleWriteAhead::add(std::uint64_t offset, std::uint32_t size)
{
    if (!isOpen() || size == 0 || !SampleBytes::liesInside(offset, size, m_inputSize)) return;
    const std::uint64_t at = m_next;
    m_next += size;
    const std::lock_guard lock(m_mutex);
    if (m_failed || m_stopping || m_finishing) return;
    Extent* last = m_queue.empty() ? nullptr : &m_queue.back();
    if (last && last->offset + last->size == offset && last->at + last->size == at && last->size + size <= largestExtent)
        last->size += size;
    else
        m_queue.push_back({at, offset, size});
    m_queuedBytes += size;
    if (m_queuedBytes >= batchBytes) m_wake.notify_one();
}

void SampleWriteAhead::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

bool SampleWriteAhead::holds(std::uint64_t at, std::uint64_t offset, std::uint32_t size) const
{
    // The list is the thread's until it has ended.
    if (m_thread.joinable() || size == 0) return false;
    const auto after = std::upper_bound(m_copied.begin(), m_copied.end(), at,
                                        [](std::uint64_t position, const Extent& extent) { return position < extent.at; });
    if (after == m_copied.begin()) return false;
    const Extent& extent = *std::prev(after);
    const std::uint64_t into = at - extent.at;
    return into < extent.size && size <= extent.size - into && offset >= extent.offset &&
           offset - extent.offset == into;
}

void SampleWriteAhead::run()
{
    for (std::vector<Extent> batch = nextBatch(); !batch.empty(); batch = nextBatch()) {
        for (const Extent& extent : batch) {
            if (m_stopping) return;
            // A copy that fails (a read error, a file system that cannot)
            // ends the copying: the dump writes the rest its own way and
            // reads around read errors, and a failing device is not met twice.
            errno = 0;
            if (!copyBetweenFiles(m_inputFd, extent.offset, m_movieFd, extent.at, extent.size)) {
                // A full disk fails the dump too: it is told now, not after the scan.
                if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) m_fullError = errno;
                const std::lock_guard lock(m_mutex);
                m_failed = true;
                m_queue.clear();
                return;
            }
            m_copied.push_back(extent);
        }
    }
}

std::vector<SampleWriteAhead::Extent> SampleWriteAhead::nextBatch()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_stopping || m_finishing || m_queuedBytes >= batchBytes; });
    std::vector<Extent> batch;
    if (m_stopping) return batch;
    batch.swap(m_queue);
    m_queuedBytes = 0;
    return batch;
}
