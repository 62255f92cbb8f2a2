/*
 * Reads the input by position and keeps two windows of it in memory. Both read and readOn first
 * ask holding for a window that already has enough bytes, and only read goes to the file, through
 * readAt, refilling the window used less recently. The spans they return point into those windows,
 * so a refill ends the ones taken from the window it replaces.
 */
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
        // pread may return less than asked before the end of the file, so the loop asks for the
        // rest.
        const ssize_t got = ::pread(fd, into + done, count - done, static_cast<off_t>(offset) + done);
        if (got < 0 && errno == EINTR) continue;
        // Drops the count of what earlier rounds read, so an error is not mistaken for a short
        // read at the end.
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

std::size_t ScoutWindow::Window::heldFrom(std::int64_t offset) const
{
    // With start 100 and 50 bytes, offset 120 leaves 30; offset 150 passes this test and leaves 0.
    if (offset < start || static_cast<std::uint64_t>(offset - start) > bytes.size()) return 0;
    return bytes.size() - static_cast<std::size_t>(offset - start);
}

const ScoutWindow::Window* ScoutWindow::holding(std::int64_t offset, std::size_t least)
{
    for (const std::size_t k : {m_recent, 1 - m_recent}) {
        const std::size_t held = m_windows[k].heldFrom(offset);
        // The first test matters when least is 0, which would otherwise match a window that does
        // not hold the offset.
        if (held > 0 && held >= least) {
            m_recent = k;
            return &m_windows[k];
        }
    }
    return nullptr;
}

std::span<const std::uint8_t> ScoutWindow::read(std::int64_t offset, std::size_t count)
{
    if (offset < 0 || offset >= m_inputSize) return {};
    const Window* window = holding(offset, count);
    if (window == nullptr) {
        // Switches to the other window, so the one used last keeps its bytes.
        m_recent = 1 - m_recent;
        Window& fresh = m_windows[m_recent];
        fresh.start = offset;
        fresh.bytes.resize(static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(std::max(count, m_windowBytes)), m_inputSize - offset)));
        // Shrinks to what was really read; after an error the window is empty and matches no later
        // lookup.
        fresh.bytes.resize(walk_reads::readAt(m_fd, offset, fresh.bytes.size(), fresh.bytes.data()));
        window = &fresh;
    }
    const auto from = static_cast<std::size_t>(offset - window->start);
    return {window->bytes.data() + from, std::min(count, window->bytes.size() - from)};
}

std::span<const std::uint8_t> ScoutWindow::readOn(std::int64_t offset, std::size_t least, std::size_t count)
{
    if (offset < 0 || offset >= m_inputSize) return {};
    if (const Window* window = holding(offset, std::max<std::size_t>(least, 1))) {
        const auto from = static_cast<std::size_t>(offset - window->start);
        return {window->bytes.data() + from, window->bytes.size() - from};
    }
    return read(offset, count);
}
