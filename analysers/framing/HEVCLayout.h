#pragma once
// How 'hvc1' units lie in a recording: the tests of a unit's length field
// and header that the H.265 analyser probes with, shared with the
// walk-ahead that follows its runs.

#include "analysers/framing/HEVCSliceLimits.h"
#include "core/byte_helpers.h"
#include "h265/H265Header.h"

#include <array>
#include <cstdint>

namespace hevc {

// The units a run may start with: slices; VPS, SPS, PPS and the access
// unit delimiter; prefix and suffix SEI.
constexpr bool isAcceptedNalType(std::uint8_t type)
{
    return H265Header::isSliceType(type) || (type >= 32 && type <= 35) || type == 39 || type == 40;
}

// The first NAL header byte of an accepted unit: forbidden_zero_bit 0, an
// accepted type, the high bit of nuh_layer_id 0.
inline constexpr std::array<bool, 256> acceptedFirstByte = [] {
    std::array<bool, 256> table {};
    for (std::uint32_t b = 0; b < 0x80; ++b)
        table[b] = (b & 1) == 0 && isAcceptedNalType(static_cast<std::uint8_t>(b >> 1));
    return table;
}();

// Second header byte: nuh_layer_id low bits 0, nuh_temporal_id_plus1 not 0.
constexpr bool acceptedSecondByte(std::uint8_t b)
{
    return (b & 0xF8) == 0 && (b & 7) != 0;
}

// The length and header tests on the 6 bytes from a unit's length field.
inline bool looksLikeUnit(const std::uint8_t* head, std::uint32_t sliceLengthLimit)
{
    return readBE32(head) <= sliceLengthLimit && acceptedFirstByte[head[4]] && acceptedSecondByte(head[5]);
}

// The same tests for a unit right behind another one, where a unit of any
// type continues the picture: forbidden_zero_bit and the high bit of
// nuh_layer_id 0.
inline bool looksLikeRunUnit(const std::uint8_t* head, std::uint32_t sliceLengthLimit)
{
    return readBE32(head) <= sliceLengthLimit && (head[4] & 0x81) == 0 && acceptedSecondByte(head[5]);
}

// The shortest unit of the type: a slice holds a header and data, an
// access unit delimiter or filler data its header and one byte, an end of
// sequence or bitstream its header alone.
constexpr std::uint32_t minUnitLength(std::uint32_t type)
{
    if (H265Header::isSliceType(type)) return 5;
    if (type == 36 || type == 37) return 2;
    if (type == 35 || H265Header::isOpaqueType(type)) return 3;
    return 4;
}

// The longest unit of the type: only pictures grow with the bitrate.
constexpr std::uint32_t maxUnitLength(std::uint32_t type, std::uint32_t sliceLengthLimit)
{
    return H265Header::isSliceType(type) ? sliceLengthLimit : maxNalLength;
}

} // namespace hevc
