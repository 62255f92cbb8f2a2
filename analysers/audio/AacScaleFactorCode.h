#pragma once
// The AAC format's scale factor Huffman codebook: 121 codes, the code of
// index i standing for a step of i - 60 from the band before.

#include "analysers/audio/AacHeadBits.h"

#include <array>
#include <cstdint>

namespace aac_scale_factor {

struct Code {
    std::uint8_t length; // bits, 1 to 19
    std::uint32_t bits;  // right-aligned
};

inline constexpr std::uint32_t codeCount = 121;
inline constexpr int stepOffset = 60;
inline constexpr std::uint32_t longestCode = 19;

extern const std::array<Code, codeCount> codes;

// Reads one code: its index (0 to 120), or -1 when the head ends inside it.
int read(AacHeadBits& bits);

} // namespace aac_scale_factor
