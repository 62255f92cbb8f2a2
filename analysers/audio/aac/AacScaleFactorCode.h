#pragma once
// The AAC format's scale factor Huffman codebook: 121 codes, the code of
// index i standing for a step of i - 60 from the band before.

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

// A code as its first bits settle it: length 0 where they do not.
struct Entry {
    std::uint8_t length = 0;
    std::uint8_t index = 0;
};

// Codes are looked up by their first 10 bits; every longer one begins with
// seven ones and is looked up by the 12 bits after them.
inline constexpr std::uint32_t firstBits = 10;
inline constexpr std::uint32_t longPrefixBits = 7;
inline constexpr std::uint32_t secondBits = longestCode - longPrefixBits;
extern const std::array<Entry, 1u << firstBits> byFirstBits;
extern const std::array<Entry, 1u << secondBits> byBitsAfterOnes;

// The codes whole within the next runBits bits, up to maxRunCodes of them,
// found by one look-up: band after band of a head's scale factors then need
// not wait for each code's length before the next is found.
inline constexpr std::uint32_t runBits = 11;
inline constexpr std::uint32_t maxRunCodes = 4;
struct Run {
    std::uint8_t codes = 0;                       // 0: the first is longer than runBits
    std::array<std::uint8_t, maxRunCodes> end {}; // bits from the first code's start to each one's end
    std::array<std::int8_t, maxRunCodes> step {}; // each one's index less stepOffset
};
extern const std::array<Run, 1u << runBits> runs;

// Reads one code: its index (0 to 120), or -1 when the head ends inside it.
// Inline: heads are judged by the million, a code per band.
template <class Bits>
int read(Bits& bits)
{
    const std::uint32_t next = bits.peekBits(longestCode);
    Entry entry = byFirstBits[next >> (longestCode - firstBits)];
    if (entry.length == 0) entry = byBitsAfterOnes[next & ((1u << secondBits) - 1)];
    bits.skipBits(entry.length);
    return bits.ok() ? entry.index : -1;
}

} // namespace aac_scale_factor
