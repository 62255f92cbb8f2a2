#pragma once
// Integer logarithms, picture sizes in coding tree blocks and the count of
// reference pictures that slice header parses share.

#include "h265/PPS.h"
#include "h265/SPS.h"
#include "h265/Slice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace HEVC {

// floor(log2 x); 0 for x = 0.
std::int32_t floorLog2(std::uint32_t x);
// Ceil(Log2(x)) of H.265, the length of an index into x entries; 0 for 0 and 1.
std::uint32_t ceilLog2(std::uint32_t x);

// NumPicTotalCurr of H.265 7.4.7.2 from the slice's short-term set and its
// long-term entries.
std::uint32_t calcNumPicTotalCurr(const std::shared_ptr<Slice>& slice, const std::shared_ptr<SPS>& sps);
std::uint32_t calcNumPicTotalCurr(const Slice& slice, const SPS& sps);

// The SPS of the slice's PPS, both looked up without inserting; null when
// either is missing.
const SPS* findSliceSps(const std::map<std::uint32_t, std::shared_ptr<PPS>>& ppsMap,
                        const std::map<std::uint32_t, std::shared_ptr<SPS>>& spsMap, const Slice& slice);

struct PictureGeometry {
    std::uint32_t CtbLog2SizeY = 0;
    std::uint32_t CtbSizeY = 0;
    std::uint32_t PicWidthInCtbsY = 0;
    std::uint32_t PicHeightInCtbsY = 0;
    std::uint32_t PicSizeInCtbsY = 0;
};

// Empty when the SPS's block sizes or picture size lie outside H.265's ranges
// (CtbLog2SizeY 4 to 6, each dimension at most 16888 luma samples).
std::optional<PictureGeometry> pictureGeometry(const SPS& sps);

}
