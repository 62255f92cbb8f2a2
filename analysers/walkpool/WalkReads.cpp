#include "analysers/walkpool/WalkReads.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace walk_reads {

int openInput(const char* path)
{
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

std::size_t readAt(int fd, std::int64_t offset, std::size_t count, std::uint8_t* into)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, into + done, count - done, static_cast<off_t>(offset) + done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return 0;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

} // namespace walk_reads

ScoutWindow::ScoutWindow(int fd, std::int64_t inputSize, std::size_t windowBytes)
    : m_fd(fd)
    , m_inputSize(inputSize)
    , m_windowBytes(windowBytes)
{
}

std::span<const std::uint8_t> ScoutWindow::read(std::int64_t offset, std::size_t count)
{
    if (offset < 0 || offset >= m_inputSize) return {};
    const bool held = offset >= m_start && static_cast<std::uint64_t>(offset - m_start) <= m_bytes.size()
        && count <= m_bytes.size() - static_cast<std::size_t>(offset - m_start);
    if (!held) {
        m_start = offset;
        m_bytes.resize(static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(std::max(count, m_windowBytes)), m_inputSize - offset)));
        m_bytes.resize(walk_reads::readAt(m_fd, offset, m_bytes.size(), m_bytes.data()));
    }
    const auto from = static_cast<std::size_t>(offset - m_start);
    return {m_bytes.data() + from, std::min(count, m_bytes.size() - from)};
}

std::span<const std::uint8_t> ScoutWindow::readOn(std::int64_t offset, std::size_t least, std::size_t count)
{
    if (offset >= m_start && static_cast<std::uint64_t>(offset - m_start) <= m_bytes.size()) {
        const auto from = static_cast<std::size_t>(offset - m_start);
        if (m_bytes.size() - from >= least) return {m_bytes.data() + from, m_bytes.size() - from};
    }
    return read(offset, count);
}
