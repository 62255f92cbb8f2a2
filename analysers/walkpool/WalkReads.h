#pragma once
// How the walk-ahead reads the input: by position, from a descriptor of
// its own, never through the scan's reader.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace walk_reads {

// Opens the input again for reading by position: -1 when it cannot be.
int openInput(const char* path);

// Reads up to `count` bytes at `offset` of the file `fd` into `into`: the
// count read, fewer only at the end of the file, 0 on a read error (the scan
// then reads those bytes its own way).
std::size_t readAt(int fd, std::int64_t offset, std::size_t count, std::uint8_t* into);

} // namespace walk_reads

// A scout's window on the input: it follows unit heads and gaps, not the
// pictures between them, which a larger window would copy in. It holds two
// windows: a unit's length followed far ahead replaces the one used less
// recently, so the search it came from goes on without reading again.
class ScoutWindow {
public:
    ScoutWindow(int fd, std::int64_t inputSize, std::size_t windowBytes);
    // Up to `count` bytes at `offset`: fewer only at the end of the input,
    // none outside it or on a read error. Valid until the second read after it.
    std::span<const std::uint8_t> read(std::int64_t offset, std::size_t count);
    // The bytes held from `offset` on when they are at least `least`: a
    // search walking forward takes what the window holds rather than read
    // it again. Otherwise as read(offset, count).
    std::span<const std::uint8_t> readOn(std::int64_t offset, std::size_t least, std::size_t count);

private:
    struct Window {
        std::vector<std::uint8_t> bytes;
        std::int64_t start = 0;
        // The bytes held from `offset` on (0 when it lies outside).
        std::size_t heldFrom(std::int64_t offset) const;
    };
    // The window holding at least `least` bytes from `offset`, made the
    // recent one; null when neither does.
    const Window* holding(std::int64_t offset, std::size_t least);

    const int m_fd;
    const std::int64_t m_inputSize;
    const std::size_t m_windowBytes;
    Window m_windows[2];
    std::size_t m_recent = 0;
};
