#pragma once
// The search for four-character names (container atom types) in a stretch
// of bytes: one pass tests 32 positions at a time for a byte in the range of
// the names' first letters followed by one in the range of their second
// letters; only the positions that pass are compared name by name. Names are
// rare in media data, so nearly every block is passed over whole.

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

// Bit k set where position k of the 32 from p begins a byte in the first
// range followed by one in the second (reads 33 bytes).
inline std::uint32_t mayBeginName(const std::uint8_t* p, const LetterRanges& ranges)
{
    using byte_blocks::load;
    using byte_blocks::width;
    const std::uint32_t low = byte_blocks::bits(inRanges(load(p), load(p + 1), ranges));
    const std::uint32_t high = byte_blocks::bits(inRanges(load(p + width), load(p + width + 1), ranges));
    return low | high << width;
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
    const four_char_search::LetterRanges ranges = four_char_search::letterRanges(names);
    constexpr std::uint32_t block = 2 * byte_blocks::width;
    std::uint32_t i = 0;
    // Only the positions the letter ranges let through are compared.
    for (; i < end && available - i > block; i += block) {
        for (std::uint32_t may = four_char_search::mayBeginName(p + i, ranges); may != 0; may &= may - 1) {
            const std::uint32_t at = i + static_cast<std::uint32_t>(__builtin_ctz(may));
            if (at >= end) return count;
            if (four_char_search::isOneOf(p + at, names)) return at;
        }
    }
    for (; i < end; ++i)
        if (four_char_search::isOneOf(p + i, names)) return i;
    return count;
}
