#pragma once
// Tests on 16 bytes at once, for scans after a rare byte pattern: a block
// that cannot hold it is passed over whole, and only the others are looked
// at byte by byte. GCC and Clang vector extensions, so SSE2 or NEON code
// without intrinsics of either.

#include <cstdint>
#include <cstring>

namespace byte_blocks {

inline constexpr std::uint32_t width = 16;

using Block = std::uint8_t __attribute__((vector_size(width)));
using Mask = std::int8_t __attribute__((vector_size(width)));

inline Block load(const std::uint8_t* p)
{
    Block block;
    std::memcpy(&block, p, width);
    return block;
}

inline bool any(Mask mask)
{
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, &mask, 8);
    std::memcpy(&high, reinterpret_cast<const std::uint8_t*>(&mask) + 8, 8);
    return (low | high) != 0;
}

// Whether one of the 16 bytes at p is `value`.
inline bool anyEqual(const std::uint8_t* p, std::uint8_t value)
{
    return any(load(p) == value);
}

// Whether two zero bytes begin at one of the 16 positions at p (reads 17 bytes).
inline bool anyZeroPair(const std::uint8_t* p)
{
    return any((load(p) == 0) & (load(p + 1) == 0));
}

} // namespace byte_blocks
