/*
 * Scans for the first picture or group start code and decides by whichever comes first.
 */
#include "movie/OpenGop.h"

namespace {
constexpr std::uint8_t kPictureStart = 0x00;
constexpr std::uint8_t kGroupStart = 0xB8;
// After the 25-bit time code of the GOP header.
constexpr std::uint8_t kClosedGop = 0x40;
// Byte 7 starts with the time code's last bit, so these flags come second and third: 0x40 there
// means closed, 0x80 open.
constexpr std::uint8_t kBrokenLink = 0x20;
constexpr std::size_t kGroupHeaderBytes = 8;
}  // namespace

bool opensOpenGop(std::span<const std::uint8_t> head)
{
    for (std::size_t at = 0; at + 4 <= head.size(); ++at) {
        if (head[at] != 0 || head[at + 1] != 0 || head[at + 2] != 1) continue;
        if (head[at + 3] == kPictureStart) return true;
        if (head[at + 3] != kGroupStart) continue;
        // The flags are cut off, so nothing is claimed.
        if (at + kGroupHeaderBytes > head.size()) return false;
        return (head[at + 7] & (kClosedGop | kBrokenLink)) == 0;
    }
    return false;
}
