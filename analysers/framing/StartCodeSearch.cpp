#include "analysers/framing/StartCodeSearch.h"

#include <cstring>

std::uint32_t findByte(const std::uint8_t* window, std::uint32_t count, std::uint8_t byte)
{
    const void* hit = std::memchr(window, byte, count);
    return hit == nullptr ? count : static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - window);
}

bool opensPicture(CodecFamily family, const std::uint8_t* bytes)
{
    if (bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1) return false;
    const std::uint8_t code = bytes[3];
    // MPEG-2: picture, sequence header, group of pictures.
    if (family == CodecFamily::Mpeg2) return code == 0x00 || code == 0xB3 || code == 0xB8;
    // MPEG-4 Part 2: video object (00-1F), object layer (20-2F), object
    // sequence (B0), group of VOPs (B3), visual object (B5), VOP (B6).
    if (family == CodecFamily::Mpeg4) return code <= 0x2F || code == 0xB0 || code == 0xB3 || code == 0xB5 || code == 0xB6;
    return false;
}

std::uint32_t findPictureStart(CodecFamily family, const std::uint8_t* window, std::uint32_t count,
    std::uint32_t available)
{
    constexpr std::uint32_t kStartCodeBytes = 4;
    for (std::uint32_t at = 0; at < count; ++at) {
        at += findStartCode(window + at, count - at, available - at);
        if (at >= count) break;
        if (available - at >= kStartCodeBytes && opensPicture(family, window + at)) return at;
    }
    return count;
}
