#pragma once
// A failing card under a stdio stream: reads of chosen ranges of a file fail
// as a device returning EIO does, for the readers that take a FILE*.

#include "support/failing_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace failing_stream {

struct Device {
    int fd;
    off64_t position = 0;
    std::vector<FailingBuffer::Range> bad;
};

// Up to the first failing byte, then an error, as read(2) on a bad sector.
inline ssize_t read(void* cookie, char* buffer, std::size_t size)
{
    auto* device = static_cast<Device*>(cookie);
    const auto offset = static_cast<std::uint64_t>(device->position);
    std::uint64_t firstBad = offset + size;
    for (const FailingBuffer::Range& range : device->bad)
        if (range.start < offset + size && range.end > offset) firstBad = std::min(firstBad, std::max(range.start, offset));
    if (firstBad == offset) {
        errno = EIO;
        return -1;
    }
    const ssize_t got = ::pread(device->fd, buffer, firstBad - offset, device->position);
    if (got > 0) device->position += got;
    return got;
}

inline int seek(void* cookie, off64_t* offset, int whence)
{
    auto* device = static_cast<Device*>(cookie);
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? device->position : ::lseek(device->fd, 0, SEEK_END);
    if (base < 0 || base + *offset < 0) return -1;
    device->position = base + *offset;
    *offset = device->position;
    return 0;
}

inline int close(void* cookie)
{
    auto* device = static_cast<Device*>(cookie);
    ::close(device->fd);
    delete device;
    return 0;
}

}  // namespace failing_stream

// A stream of `path` for reading whose reads of the `bad` ranges fail; null
// when the file cannot be opened.
inline std::FILE* openFailingStream(const std::string& path, std::vector<FailingBuffer::Range> bad)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return nullptr;
    auto* device = new failing_stream::Device{fd, 0, std::move(bad)};
    std::FILE* stream =
        ::fopencookie(device, "rb", {failing_stream::read, nullptr, failing_stream::seek, failing_stream::close});
    if (!stream) failing_stream::close(device);
    return stream;
}
