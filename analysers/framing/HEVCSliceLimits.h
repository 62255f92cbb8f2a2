#pragma once
// How long an H.265 unit of a recording may be: the fixed limits, raised
// for slices to what the reference's own pictures show.

#include "analysers/framing/VouchedSliceLength.h"

#include <algorithm>
#include <cstdint>

namespace hevc {

// The largest unit length accepted without a reference, and for units
// other than slices: a length field 00 1F FF FF.
constexpr std::uint32_t maxNalLength = 0x1FFFFF;
constexpr std::uint32_t absoluteSliceLength = longestVouchedSlice;
// The longest slice accepted with a reference whose largest video sample
// is `largest` bytes (0: none): what it vouches for, at least maxNalLength.
constexpr std::uint32_t sliceLengthLimit(std::uint64_t largest)
{
    return std::max(maxNalLength, vouchedSliceLength(largest));
}

} // namespace hevc
