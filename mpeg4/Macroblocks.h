#pragma once
// The macroblocks of a VOP read bit for bit, as a decoder reads them, but
// without decoding a pixel: modes, motion vector differences and DCT
// coefficients, far enough to know where each macroblock ends.

#include "mpeg4/VopHeader.h"

namespace mpeg4 {

// What a macroblock left for the B-VOPs after its VOP.
enum class MacroblockRead {
    coded,
    notCoded,
    // The bits are no macroblock (the reason is in `failure`).
    broken,
};

struct MacroblockContext {
    const VopHeader& header;
    // DC coefficients of intra blocks are coded apart (intra_dc_vlc_thr 0) or
    // as the first coefficient (7).
    bool intraDcApart;
    const char* failure = nullptr;
};

MacroblockRead readIntraMacroblock(VopBits& bits, MacroblockContext& context);
MacroblockRead readPredictedMacroblock(VopBits& bits, MacroblockContext& context);
// One whose co-located macroblock in the reference was coded.
MacroblockRead readBidirectionalMacroblock(VopBits& bits, MacroblockContext& context);

} // namespace mpeg4
