#pragma once
// The variable-length codes of the MPEG-2 video slice layer (ISO/IEC 13818-2
// Annex B, tables B-1 to B-4 and B-9 to B-15). Built once, on first use.

#include "mpeg2/VlcTable.h"

namespace mpeg2 {

// macroblock_type flags.
inline constexpr std::int16_t kQuant = 1;
inline constexpr std::int16_t kMotionForward = 2;
inline constexpr std::int16_t kMotionBackward = 4;
inline constexpr std::int16_t kPattern = 8;
inline constexpr std::int16_t kIntra = 16;

// macroblock_address_increment values 1 to 33; the escape adds 33.
inline constexpr std::int16_t kMacroblockEscape = 0;

// DCT coefficient codes give the run; these two are no coefficient.
inline constexpr std::int16_t kEndOfBlock = -1;
inline constexpr std::int16_t kCoefficientEscape = -2;

const VlcTable& macroblockAddressIncrement(); // B-1
// B-2 (I), B-3 (P), B-4 (B) by picture_coding_type; null for another type.
const VlcTable* macroblockType(unsigned pictureCodingType);
const VlcTable& codedBlockPattern(); // B-9, the pattern as value
const VlcTable& motionCode(); // B-10, the magnitude, a sign bit follows all but 0
const VlcTable& dmvector(); // B-11
const VlcTable& dctDcSizeLuminance(); // B-12
const VlcTable& dctDcSizeChrominance(); // B-13
// B-14 and B-15 without the sign bit that follows each coefficient.
const VlcTable& dctCoefficientsZero();
const VlcTable& dctCoefficientsOne();

} // namespace mpeg2
