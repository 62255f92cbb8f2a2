#pragma once
// The search for four-character names (container atom types) in a stretch
// of bytes: one pass tests 32 positions at a time, first for a byte in the
// range of the names' first letters followed by one in the range of their
// second letters, then for every name's first two letters at once; only a
// block where one pair stands is compared name by name. Names are rare in
// media data, so nearly every block is passed over whole.

#include "core/byte_blocks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace four_char_search {

template <std::size_t N>
bool isOneOf(const std::uint8_t* p, const char (&names)[N][5])
{
    return std::any_of(std::begin(names), std::end(names),
        [p](const char(&name)[5]) { return std::memcmp(p, name, 4) == 0; });
}

// The letters a name may begin with, as one range for its first letter and
// one for its second: a cheap test that passes over most blocks, before the
// exact pairs are compared.
struct LetterRanges {
    byte_blocks::Block firstLow;
    byte_blocks::Block firstSpan;
    byte_blocks::Block secondLow;
    byte_blocks::Block secondSpan;
};

template <std::size_t N>
LetterRanges letterRanges(const char (&names)[N][5])
{
    std::uint8_t low[2] = {0xFF, 0xFF};
    std::uint8_t high[2] = {0, 0};
    for (const auto& name : names) {
        for (int i = 0; i < 2; ++i) {
            low[i] = std::min(low[i], static_cast<std::uint8_t>(name[i]));
            high[i] = std::max(high[i], static_cast<std::uint8_t>(name[i]));
        }
    }
    return {byte_blocks::Block {} + low[0], byte_blocks::Block {} + static_cast<std::uint8_t>(high[0] - low[0]),
        byte_blocks::Block {} + low[1], byte_blocks::Block {} + static_cast<std::uint8_t>(high[1] - low[1])};
}

// Whether a byte in the first range followed by one in the second stands at
// one of the 16 positions whose bytes are `bytes`, followed by `next`.
inline byte_blocks::Mask inRanges(byte_blocks::Block bytes, byte_blocks::Block next, const LetterRanges& ranges)
{
    // Unsigned: a byte below the range wraps past its span.
    const byte_blocks::Block first = bytes - ranges.firstLow;
    const byte_blocks::Block second = next - ranges.secondLow;
    return (first <= ranges.firstSpan) & (second <= ranges.secondSpan);
}

// Whether one of the names' first two letters begins at one of the 32
// positions from p (reads 33 bytes).
template <std::size_t N>
bool mayHoldName(const std::uint8_t* p, const LetterRanges& ranges, const byte_blocks::Block (&first)[N],
    const byte_blocks::Block (&second)[N])
{
    using byte_blocks::load;
    using byte_blocks::width;
    const byte_blocks::Block low = load(p);
    const byte_blocks::Block lowNext = load(p + 1);
    const byte_blocks::Block high = load(p + width);
    const byte_blocks::Block highNext = load(p + width + 1);
    if (!byte_blocks::any(inRanges(low, lowNext, ranges) | inRanges(high, highNext, ranges))) return false;
    byte_blocks::Mask found {};
    for (std::size_t k = 0; k < N; ++k)
        found |= ((low == first[k]) & (lowNext == second[k])) | ((high == first[k]) & (highNext == second[k]));
    return byte_blocks::any(found);
}

} // namespace four_char_search

// The first of `count` positions from p where one of `names` begins, all
// four of its bytes within `available`; `count` when none.
template <std::size_t N>
std::uint32_t firstFourcc(const std::uint8_t* p, std::uint32_t count, std::uint32_t available,
    const char (&names)[N][5])
{
    if (available < 4) return count;
    const std::uint32_t end = std::min(count, available - 3);
    // The names' count is known here, so the letters stay in registers.
    const four_char_search::LetterRanges ranges = four_char_search::letterRanges(names);
    byte_blocks::Block first[N];
    byte_blocks::Block second[N];
    for (std::size_t k = 0; k < N; ++k) {
        first[k] = byte_blocks::Block {} + static_cast<std::uint8_t>(names[k][0]);
        second[k] = byte_blocks::Block {} + static_cast<std::uint8_t>(names[k][1]);
    }
    constexpr std::uint32_t block = 2 * byte_blocks::width;
    for (std::uint32_t i = 0; i < end;) {
        if (available - i > block && !four_char_search::mayHoldName(p + i, ranges, first, second)) {
            i += block;
            continue;
        }
        for (const std::uint32_t blockEnd = std::min(end, i + block); i < blockEnd; ++i)
            if (four_char_search::isOneOf(p + i, names)) return i;
    }
    return count;
}
