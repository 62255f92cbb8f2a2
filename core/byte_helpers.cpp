#include "core/byte_helpers.h"

#include "core/assertion.h"
#include "core/byte_blocks.h"

#include <algorithm>
#include <cstring>

std::uint32_t findByte(const std::uint8_t* p, std::uint32_t from, std::uint32_t end, std::uint8_t value)
{
    if (from >= end) return end;
    const void* found = std::memchr(p + from, value, end - from);
    return found ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(found) - p) : end;
}

namespace {
// Whole words of `pattern` from p + i, up to `limit` bytes: the index after them.
std::uint32_t repeatedWords(const std::uint8_t* p, std::uint32_t i, std::uint32_t limit, std::uint64_t pattern)
{
    for (std::uint64_t word = 0; limit - i >= 8; i += 8) {
        std::memcpy(&word, p + i, 8);
        if (word != pattern) break;
    }
    return i;
}
}

std::uint32_t repeatedBytes(const std::uint8_t* p, std::uint32_t size)
{
    if (size == 0) return 0;
    // Eight bytes a compare for short runs, then 256 at a time against a
    // copy of the value (a vectorised memcmp): long runs pass at memory speed.
    const std::uint64_t pattern = 0x0101010101010101ull * p[0];
    constexpr std::uint32_t shortRun = 64;
    std::uint32_t i = repeatedWords(p, 0, std::min(size, shortRun), pattern);
    if (i == shortRun) {
        std::uint8_t same[256];
        std::memset(same, p[0], sizeof same);
        while (size - i >= sizeof same && std::memcmp(p + i, same, sizeof same) == 0) i += sizeof same;
        i = repeatedWords(p, i, size, pattern);
    }
    while (i < size && p[i] == p[0]) ++i;
    return i;
}

std::uint32_t firstUniformSpan(const std::uint8_t* p, std::uint32_t count, std::uint32_t available,
    std::uint32_t length)
{
    using byte_blocks::width;
    VANTREL_ASSERT("byte_helpers", "firstUniformSpan", length >= 2 * width);
    if (available < length) return count;
    const std::uint32_t last = std::min(count, available - length + 1);
    if (last == 0) return count;
    // A span of `length` bytes holds the 17 bytes from a multiple of any
    // stride up to length - 16: only the blocks there are tested, and a run
    // is measured only where a block's bytes all equal their next.
    const std::uint32_t stride = (length - width) / width * width;
    const std::uint32_t lastBlock = last - 1 + (length - width - 1);
    for (std::uint32_t at = 0; at <= lastBlock && available - at > width;) {
        if (byte_blocks::any(byte_blocks::load(p + at) != byte_blocks::load(p + at + 1))) {
            at += stride;
            continue;
        }
        std::uint32_t start = at;
        while (start > 0 && p[start - 1] == p[at]) --start;
        const std::uint32_t run = repeatedBytes(p + start, available - start);
        if (run >= length) return std::min(start, count);
        // The next span begins after this run, and so does its first block.
        at = (start + run + stride - 1) / stride * stride;
    }
    return count;
}

std::uint32_t readBE32(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16)
        | (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

std::uint64_t readBE64(const std::uint8_t* p)
{
    return (static_cast<std::uint64_t>(readBE32(p)) << 32) | readBE32(p + 4);
}

namespace {
bool isPrintable(std::uint8_t byte)
{
    return byte >= 0x20 && byte <= 0x7E;
}
}

std::string bytesToString(const std::uint8_t* p, std::int32_t length, bool printable)
{
    std::string text;
    if (length < 1) return text;
    text.reserve(static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; ++i)
        text += (!printable || isPrintable(p[i])) ? static_cast<char>(p[i]) : '.';
    return text;
}

std::string fourccToString(const std::uint8_t* p, bool printable)
{
    return bytesToString(p, 4, printable);
}
