#include "h265/NalUnitBytes.h"

#include <cstring>

namespace hevc {

bool wellFormedUnitBytes(std::span<const std::uint8_t> unit)
{
    // Zero bytes a muxer carried over from the byte stream (trailing_zero_8bits) end no unit.
    std::size_t size = unit.size();
    while (size > 0 && unit[size - 1] == 0) --size;
    if (size == 0) return false;
    const std::uint8_t* data = unit.data();
    // Only a zero pair can open a forbidden sequence: memchr finds them.
    for (std::size_t i = 0; i + 2 < size;) {
        const void* zero = std::memchr(data + i, 0, size - 2 - i);
        if (!zero) return true;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data);
        if (data[i + 1] != 0) {
            ++i;
            continue;
        }
        const std::uint8_t third = data[i + 2];
        if (third < 3) return false;
        if (third == 3 && i + 3 < size && data[i + 3] > 3) return false;
        i += 2;
    }
    return true;
}

} // namespace hevc
