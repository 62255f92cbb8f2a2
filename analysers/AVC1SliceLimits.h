#pragma once
// How long an H.264 slice of a recording may be: the fixed limits, raised to
// what the reference's own pictures show.

#include <algorithm>
#include <cstdint>

namespace avc1 {

// Slices are shorter than this, unless the reference holds larger pictures.
constexpr std::uint32_t defaultSliceLengthLimit = 1500000;
// Option "single" checks slices up to this length, unless the reference holds larger ones.
constexpr std::uint32_t defaultCheckedSliceLength = 0x80000;
// No reference raises a slice's length to this: hostile lengths stay cheap,
// and every plausible length keeps a zero first byte, which the searches
// for unit starts look for first.
constexpr std::uint32_t absoluteSliceLengthLimit = 0x1000000;

// The longest slice a reference whose largest video sample is `largest`
// bytes (0: none) vouches for: twice that, below the absolute limit.
constexpr std::uint32_t vouchedSliceLength(std::uint64_t largest)
{
    // Sample sizes are 32-bit: doubled, they cannot overflow.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(largest * 2, absoluteSliceLengthLimit - 1));
}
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
