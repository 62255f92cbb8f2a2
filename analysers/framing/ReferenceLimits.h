#pragma once
// The unit lengths a reference vouches for, worked out once from its
// largest picture where the scan reads the reference, and handed to every
// analyser that cuts units by them.

#include "analysers/framing/AVC1SliceLimits.h"
#include "analysers/framing/HEVCSliceLimits.h"

#include <cstdint>

struct ReferenceLimits {
    // H.264 slices are shorter than this.
    std::uint32_t avcSliceLength = avc1::defaultSliceLengthLimit;
    // Option "single" refuses H.264 slices longer than this.
    std::uint32_t avcCheckedSliceLength = avc1::defaultCheckedSliceLength;
    // H.265 slices are at most this long.
    std::uint32_t hevcSliceLength = hevc::maxNalLength;
};

// The limits of a reference whose largest video sample is `largest` bytes
// (0: none, which gives the limits of a scan without a reference).
constexpr ReferenceLimits referenceLimits(std::uint64_t largest)
{
    return {avc1::sliceLengthLimit(largest), avc1::checkedSliceLength(largest), hevc::sliceLengthLimit(largest)};
}

static_assert(referenceLimits(0).avcSliceLength == ReferenceLimits {}.avcSliceLength
    && referenceLimits(0).avcCheckedSliceLength == ReferenceLimits {}.avcCheckedSliceLength
    && referenceLimits(0).hevcSliceLength == ReferenceLimits {}.hevcSliceLength);
