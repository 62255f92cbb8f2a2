#include "core/byte_helpers.h"

#include <cstring>

std::uint32_t findByte(const std::uint8_t* p, std::uint32_t from, std::uint32_t end, std::uint8_t value)
{
    if (from >= end) return end;
    const void* found = std::memchr(p + from, value, end - from);
    return found ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(found) - p) : end;
}

std::uint32_t repeatedBytes(const std::uint8_t* p, std::uint32_t size)
{
    if (size == 0) return 0;
    // Eight bytes a compare: runs of one value are passed over at memory speed.
    const std::uint64_t pattern = 0x0101010101010101ull * p[0];
    std::uint32_t i = 0;
    for (std::uint64_t word = 0; size - i >= 8; i += 8) {
        std::memcpy(&word, p + i, 8);
        if (word != pattern) break;
    }
    while (i < size && p[i] == p[0]) ++i;
    return i;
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
