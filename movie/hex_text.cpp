#include "movie/RefFile.h"

#include <algorithm>
#include <cstdio>

std::string hexString(const std::uint8_t* data, std::int32_t length)
{
    constexpr std::int32_t maxBytes = 512;
    std::string text;
    if (!data || length <= 0) return text;
    const std::int32_t shown = std::min(length, maxBytes);
    text.reserve(static_cast<std::size_t>(shown) * 3);
    for (std::int32_t i = 0; i < shown; ++i) {
        char piece[4];
        std::snprintf(piece, sizeof piece, i == length - 1 ? "%02X" : "%02X,", data[i]);
        text += piece;
    }
    return text;
}

std::string readBytesAt(std::FILE* file, std::uint64_t offset, std::uint32_t count)
{
    constexpr std::uint32_t maxBytes = 1024;
    if (!file || offset > static_cast<std::uint64_t>(INT64_MAX)) return {};
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return {};
    char buffer[maxBytes];
    const std::size_t got = std::fread(buffer, 1, std::min(count, maxBytes), file);
    return std::string(buffer, got);
}
