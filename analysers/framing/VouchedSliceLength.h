#pragma once
// How long a slice the reference's own pictures vouch for, shared by the
// H.264 and H.265 analysers.

#include <algorithm>
#include <cstdint>

// No reference lets a slice be longer: hostile lengths stay cheap, and every
// length field keeps a zero first byte, which the unit searches look for first.
constexpr std::uint32_t longestVouchedSlice = 0xFFFFFF;

// The longest slice a reference whose largest video sample is `largest`
// bytes (0: none) vouches for: twice that, at most longestVouchedSlice.
constexpr std::uint32_t vouchedSliceLength(std::uint64_t largest)
{
    // Sample sizes are 32-bit: doubled, they cannot overflow.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(largest * 2, longestVouchedSlice));
}
