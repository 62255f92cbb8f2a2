#pragma once
// How long an H.264 slice of a recording may be: the fixed limits, raised to
// what the reference's own pictures show.

#include "analysers/framing/VouchedSliceLength.h"

#include <algorithm>
#include <cstdint>

namespace avc1 {

// Slices are shorter than this, unless the reference holds larger pictures.
constexpr std::uint32_t defaultSliceLengthLimit = 1500000;
// Option "single" checks slices up to this length, unless the reference holds larger ones.
constexpr std::uint32_t defaultCheckedSliceLength = 0x80000;
// Lengths from here on are never a slice.
constexpr std::uint32_t absoluteSliceLengthLimit = longestVouchedSlice + 1;

// Slices are shorter than this.
constexpr std::uint32_t sliceLengthLimit(std::uint64_t largestRefSample)
{
    return std::max(defaultSliceLengthLimit, vouchedSliceLength(largestRefSample) + 1);
}
// Option "single" refuses slices longer than this.
constexpr std::uint32_t checkedSliceLength(std::uint64_t largestRefSample)
{
    return std::max(defaultCheckedSliceLength, vouchedSliceLength(largestRefSample));
}

} // namespace avc1
