/*
 * Reads VOP and video packet headers, keeping the fields that decide how macroblocks are read and
 * checking or skipping the others. Both readers fill the same VopHeader: the VOP header comes
 * first, and a packet's header extension may then replace its DC threshold and fcodes. The length
 * of the resync marker follows from those fields.
 */
#include "mpeg4/VopHeader.h"

#include <algorithm>
#include <bit>

namespace mpeg4 {
namespace {

constexpr std::uint32_t kSpriteVop = 3;

unsigned timeIncrementBits(const VideoObjectLayer& layer)
{
    // Enough bits for 0 to resolution - 1, but at least one: 30 gives 5, and 1 gives 1. A
    // resolution of 0 would wrap.
    return std::max(1u, static_cast<unsigned>(std::bit_width(layer.vop_time_increment_resolution - 1)));
}

// modulo_time_base, vop_time_increment and their markers; false on a missing marker.
bool readTime(VopBits& bits, const VideoObjectLayer& layer)
{
    // Each 1 costs a bit: the loop ends at the end of the bytes.
    while (bits.read(1) == 1)
        if (bits.overrun()) return false;
    if (bits.read(1) != 1) return false;
    bits.skip(timeIncrementBits(layer));
    return bits.read(1) == 1;
}

// vop_fcode_forward and vop_fcode_backward as the coding type has them; false on a code of 0.
bool readFcodes(VopBits& bits, VopHeader& header)
{
    if (header.vop_coding_type != kIntraVop) header.vop_fcode_forward = bits.read(3);
    if (header.vop_coding_type == kBidirectionalVop) header.vop_fcode_backward = bits.read(3);
    // A field the coding type lacks keeps its earlier value, 1 by default, and so passes.
    return header.vop_fcode_forward != 0 && header.vop_fcode_backward != 0;
}

} // namespace

const char* readVopHeader(VopBits& bits, const VideoObjectLayer& layer, VopHeader& header)
{
    bits.skip(32); // vop_start_code
    header.vop_coding_type = bits.read(2);
    if (header.vop_coding_type == kSpriteVop) return "a sprite VOP";
    if (!readTime(bits, layer)) return "a VOP header without its markers";
    header.vop_coded = bits.read(1) == 1;
    // Nothing more of the header follows here, so the remaining fields keep their defaults.
    if (!header.vop_coded) return nullptr;
    if (header.vop_coding_type == kPredictedVop) bits.skip(1); // vop_rounding_type
    if (layer.reduced_resolution_vop_enable && header.vop_coding_type != kBidirectionalVop && bits.read(1) == 1)
        return "a reduced resolution VOP";
    header.intra_dc_vlc_thr = bits.read(3);
    if (bits.read(layer.quant_precision) == 0) return "a VOP quantiser of 0";
    if (!readFcodes(bits, header)) return "an fcode of 0";
    return bits.overrun() ? "a cut VOP header" : nullptr;
}

std::int64_t readVideoPacketHeader(VopBits& bits, const VideoObjectLayer& layer, std::uint32_t macroblocks,
    VopHeader& header)
{
    // Wide enough for the highest macroblock number: 99 macroblocks need 7 bits for 98.
    const unsigned numberBits = std::max(1u, static_cast<unsigned>(std::bit_width(macroblocks - 1)));
    const std::uint32_t number = bits.read(numberBits);
    if (bits.read(layer.quant_precision) == 0) return -1;
    if (bits.read(1) == 1) { // header_extension_code
        if (!readTime(bits, layer)) return -1;
        const std::uint32_t type = bits.read(2);
        // The type repeats that of the VOP; another one means these bits are no valid header.
        if (type != header.vop_coding_type) return -1;
        header.intra_dc_vlc_thr = bits.read(3);
        if (!readFcodes(bits, header)) return -1;
    }
    return bits.overrun() ? -1 : std::int64_t {number};
}

unsigned resyncZeros(const VopHeader& header)
{
    // More zeros for larger fcodes: a P-VOP with fcode 1 has 16, a B-VOP at least 17, and 18 when
    // its larger fcode is 3.
    switch (header.vop_coding_type) {
    case kIntraVop: return 16;
    case kPredictedVop: return header.vop_fcode_forward + 15;
    default: return std::max({header.vop_fcode_forward, header.vop_fcode_backward, 2u}) + 15;
    }
}

} // namespace mpeg4
