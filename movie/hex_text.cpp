/*
 * Turns raw bytes into text for printing or inspection, with a cap on how much one call can
 * produce.
 */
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
        // The comma is left out after the last byte of the data, not the last one shown, so a list
        // cut at 512 bytes ends in a comma.
        std::snprintf(piece, sizeof piece, i == length - 1 ? "%02X" : "%02X,", data[i]);
        text += piece;
    }
    return text;
}

std::string readBytesAt(const StreamReads& file, std::uint64_t offset, std::uint32_t count)
{
    constexpr std::uint32_t maxBytes = 1024;
    std::uint8_t buffer[maxBytes];
    const std::uint32_t got = file.read(buffer, offset, std::min(count, maxBytes));
    return std::string(reinterpret_cast<const char*>(buffer), got);
}
