#pragma once
// The search for four-character names (container atom types) in a stretch
// of bytes: one pass tests 32 positions at a time (64 with AVX2) for one of
// the names' first letters followed by one of their second letters (plain
// vectors: a byte in the range of each); only the positions that pass are
// compared name by name. Names are rare in media data, so nearly every block
// is passed over whole.

#include "core/byte_blocks.h"
#include "core/cpu_vectors.h"

#include <algorithm>
#include <array>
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

#if VANTREL_WIDE_VECTORS
// The names' letters as two nibble tables: a byte's entries for its low and
// its high nibble share bit j only where the byte is letter j (letters past
// the eighth share bits, and then more bytes pass); the first letters' bits
// are `first`, the second letters' `second`.
struct NibbleTables {
    std::array<std::uint8_t, 16> low {};
    std::array<std::uint8_t, 16> high {};
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};

template <std::size_t N>
NibbleTables nibbleTables(const char (&names)[N][5])
{
    NibbleTables tables;
    std::array<std::uint8_t, 2 * N> letters {};
    std::size_t count = 0;
    const auto bitOf = [&](char letter) {
        const auto byte = static_cast<std::uint8_t>(letter);
        const auto known = std::find(letters.begin(), letters.begin() + count, byte);
        const auto index = static_cast<std::size_t>(known - letters.begin());
        if (index == count) letters[count++] = byte;
        const auto bit = static_cast<std::uint8_t>(1u << (index % 8));
        tables.low[byte & 15] |= bit;
        tables.high[byte >> 4] |= bit;
        return bit;
    };
    for (const auto& name : names) {
        tables.first |= bitOf(name[0]);
        tables.second |= bitOf(name[1]);
    }
    return tables;
}

// The tables and letter bits in vectors.
struct NibbleVectors {
    __m256i low;
    __m256i high;
    __m256i first;
    __m256i second;
};

// Each byte's letter bits.
[[gnu::target("avx2")]] inline __m256i letterBitsWide(__m256i bytes, const NibbleVectors& letters)
{
    const __m256i nibble = _mm256_set1_epi8(15);
    const __m256i low = _mm256_shuffle_epi8(letters.low, _mm256_and_si256(bytes, nibble));
    const __m256i high = _mm256_shuffle_epi8(letters.high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
    return _mm256_and_si256(low, high);
}

// Bit k set where position k of the 32 from p may begin a name (reads 33 bytes).
[[gnu::target("avx2")]] inline std::uint32_t mayBeginNameWide(const std::uint8_t* p, const NibbleVectors& letters)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i notFirst = _mm256_cmpeq_epi8(_mm256_and_si256(letterBitsWide(bytes, letters), letters.first), zero);
    const __m256i notSecond = _mm256_cmpeq_epi8(_mm256_and_si256(letterBitsWide(next, letters), letters.second), zero);
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(notFirst, notSecond)));
}

// As firstFourcc, 64 positions a block tested for the names' exact letters:
// far fewer pass than through the ranges, and a block costs less.
template <std::size_t N>
[[gnu::target("avx2")]] std::uint32_t firstWide(const std::uint8_t* p, std::uint32_t count, std::uint32_t available,
    const char (&names)[N][5])
{
    const std::uint32_t end = std::min(count, available - 3);
    const NibbleTables tables = nibbleTables(names);
    const NibbleVectors letters {
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.low.data()))),
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.high.data()))),
        _mm256_set1_epi8(static_cast<char>(tables.first)), _mm256_set1_epi8(static_cast<char>(tables.second))};
    constexpr std::uint32_t block = 64;
    std::uint32_t i = 0;
    for (; i < end && available - i > block; i += block) {
        const std::uint64_t may32 = mayBeginNameWide(p + i, letters);
        for (std::uint64_t may = may32 | std::uint64_t {mayBeginNameWide(p + i + 32, letters)} << 32; may != 0;
             may &= may - 1) {
            const std::uint32_t at = i + static_cast<std::uint32_t>(__builtin_ctzll(may));
            if (at >= end) return count;
            if (isOneOf(p + at, names)) return at;
        }
    }
    for (; i < end; ++i)
        if (isOneOf(p + i, names)) return i;
    return count;
}
#endif

} // namespace four_char_search

// The first of `count` positions from p where one of `names` begins, all
// four of its bytes within `available`; `count` when none.
template <std::size_t N>
std::uint32_t firstFourcc(const std::uint8_t* p, std::uint32_t count, std::uint32_t available,
    const char (&names)[N][5], cpu_vectors::Vectors vectors = cpu_vectors::vectorsAvailable())
{
    if (available < 4) return count;
#if VANTREL_WIDE_VECTORS
    if (vectors >= cpu_vectors::Vectors::Wide) return four_char_search::firstWide(p, count, available, names);
#endif
    static_cast<void>(vectors);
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
