#pragma once
// The variable-length codes of the MPEG-4 Part 2 macroblock layer
// (ISO/IEC 14496-2 Annex B). Built once, on first use.

#include "mpeg2/VlcTable.h"

namespace mpeg4 {

// mcbpc values: macroblock type * 4 + the chroma pattern; stuffing is none.
inline constexpr std::int16_t kMcbpcStuffing = -1;
inline constexpr std::int16_t kIntra = 3;
inline constexpr std::int16_t kIntraQuant = 4;
inline constexpr std::int16_t kInterQuant = 1;
inline constexpr std::int16_t kInter4v = 2;

// Coefficient codes give last * 64 + run, without the sign bit after them.
inline constexpr std::int16_t kCoefficientEscape = -1;
inline constexpr std::int16_t kLast = 64;

// B-VOP macroblock types.
inline constexpr std::int16_t kDirect = 0;
inline constexpr std::int16_t kInterpolate = 1;
inline constexpr std::int16_t kBackward = 2;
inline constexpr std::int16_t kForward = 3;

const VlcTable& mcbpcIntra(); // B-6
const VlcTable& mcbpcInter(); // B-7
const VlcTable& cbpy(); // B-8, the intra pattern
const VlcTable& motionCode(); // B-12, the magnitude; a sign bit follows all but 0
const VlcTable& dctDcSizeLuminance(); // B-13
const VlcTable& dctDcSizeChrominance(); // B-14
const VlcTable& coefficientsIntra(); // B-16
const VlcTable& coefficientsInter(); // B-17
const VlcTable& bidirectionalType(); // B-4

} // namespace mpeg4
