#pragma once
// The header of a video object plane (VOP), read up to its first
// macroblock, and the header of a video packet inside it.

#include "mpeg2/SliceBits.h"
#include "mpeg4/VideoObjectLayer.h"

#include <cstdint>

namespace mpeg4 {

using VopBits = mpeg2::SliceBits;

inline constexpr std::uint32_t kIntraVop = 0;
inline constexpr std::uint32_t kPredictedVop = 1;
inline constexpr std::uint32_t kBidirectionalVop = 2;

struct VopHeader {
    std::uint32_t vop_coding_type = 0;
    bool vop_coded = false;
    std::uint32_t intra_dc_vlc_thr = 0;
    std::uint32_t vop_fcode_forward = 1;
    std::uint32_t vop_fcode_backward = 1;
};

// Reads the VOP header from its start code on; null, or why it cannot be
// read (for the log).
const char* readVopHeader(VopBits& bits, const VideoObjectLayer& layer, VopHeader& header);

// Reads a video packet header after its resync marker: the number of its
// first macroblock, or -1 when the header is broken.
std::int64_t readVideoPacketHeader(VopBits& bits, const VideoObjectLayer& layer, std::uint32_t macroblocks,
    VopHeader& header);

// The number of zero bits of the resync marker of a VOP.
unsigned resyncZeros(const VopHeader& header);

} // namespace mpeg4
