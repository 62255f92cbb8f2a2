#pragma once
// Tests on 32 bytes at a time (two 16-byte vectors), for scans after a rare
// byte pattern: a block that cannot hold it is passed over whole, and only
// the others are looked at byte by byte. GCC and Clang vector extensions, so SSE2 or NEON code
// without intrinsics of either.

#include "core/cpu_vectors.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if VANTREL_WIDE_VECTORS
#include <immintrin.h>
#endif

namespace byte_blocks {

inline constexpr std::uint32_t width = 16;

using Block = std::uint8_t __attribute__((vector_size(width)));
using Mask = std::int8_t __attribute__((vector_size(width)));

inline Block load(const std::uint8_t* p)
{
    Block block;
    std::memcpy(&block, p, width);
    return block;
}

inline bool any(Mask mask)
{
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, &mask, 8);
    std::memcpy(&high, reinterpret_cast<const std::uint8_t*>(&mask) + 8, 8);
    return (low | high) != 0;
}

// Bit k set where byte k of the mask is set.
inline std::uint32_t bits(Mask mask)
{
#if defined(__SSE2__)
    return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(mask)));
#else
    std::uint32_t set = 0;
    for (std::uint32_t k = 0; k < width; ++k) set |= static_cast<std::uint32_t>(mask[k] != 0) << k;
    return set;
#endif
}

// Whether two zero bytes begin at one of the 32 positions at p (reads 33 bytes).
inline bool anyZeroPair32(const std::uint8_t* p)
{
    return any(((load(p) == 0) & (load(p + 1) == 0)) | ((load(p + width) == 0) & (load(p + width + 1) == 0)));
}

// Calls visit(i), in order, for every index i below count where bytes[i] is value.
template <class Visit>
void forEachEqual(const std::uint8_t* bytes, std::size_t count, std::uint8_t value, Visit visit)
{
    const Block wanted = Block {} + value;
    std::size_t i = 0;
    for (; i + 2 * width <= count; i += 2 * width) {
        if (!any((load(bytes + i) == wanted) | (load(bytes + i + width) == wanted))) continue;
        for (std::size_t k = i; k < i + 2 * width; ++k)
            if (bytes[k] == value) visit(k);
    }
    for (; i < count; ++i)
        if (bytes[i] == value) visit(i);
}

// Bit k set where the bits of `mask` of p[k] are value, for the 64 bytes at p.
inline std::uint64_t maskedBits64(const std::uint8_t* p, std::uint8_t value, std::uint8_t mask)
{
    const Block wanted = Block {} + value;
    const Block kept = Block {} + mask;
    std::uint64_t set = 0;
    for (std::uint32_t k = 0; k < 64 / width; ++k)
        set |= std::uint64_t {bits((load(p + k * width) & kept) == wanted)} << (k * width);
    return set;
}

#if VANTREL_WIDE_VECTORS
// maskedBits64 in two 256-bit compares, for passes compiled for AVX2.
[[gnu::target("avx2")]] inline std::uint64_t maskedBits64Wide(const std::uint8_t* p, std::uint8_t value, std::uint8_t mask)
{
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(value));
    const __m256i kept = _mm256_set1_epi8(static_cast<char>(mask));
    std::uint64_t set = 0;
    for (std::uint32_t k = 0; k < 64; k += 32) {
        const __m256i block = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k)), kept);
        set |= std::uint64_t {static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, wanted)))} << k;
    }
    return set;
}
#endif

#if VANTREL_WIDEST_VECTORS
// maskedBits64 in one 512-bit compare, for passes compiled for AVX-512.
[[gnu::target("avx512f,avx512bw")]] inline std::uint64_t maskedBits64Widest(
    const std::uint8_t* p, std::uint8_t value, std::uint8_t mask)
{
    const __m512i block = _mm512_and_si512(_mm512_loadu_si512(p), _mm512_set1_epi8(static_cast<char>(mask)));
    return _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(static_cast<char>(value)));
}
#endif

// The first index in [from, count) where the bits of `mask` of bytes[i] are
// value and accept(i) holds; count when there is none. Where matches are
// many (one byte in a hundred), a block's matches are taken from its
// compare lane by lane rather than by looking at its bytes again.
template <class Accept>
std::size_t firstMaskedAccepted(const std::uint8_t* bytes, std::size_t from, std::size_t count, std::uint8_t value,
    std::uint8_t mask, Accept accept)
{
    const Block wanted = Block {} + value;
    const Block kept = Block {} + mask;
    std::size_t i = from;
    for (; i + 2 * width <= count; i += 2 * width) {
        const Mask low = (load(bytes + i) & kept) == wanted;
        const Mask high = (load(bytes + i + width) & kept) == wanted;
        if (!any(low | high)) continue;
        if constexpr (std::endian::native != std::endian::little) {
            for (std::size_t k = i; k < i + 2 * width; ++k)
                if ((bytes[k] & mask) == value && accept(k)) return k;
            continue;
        }
        // A matching lane is 0xFF: one bit of each byte marks it.
        std::uint64_t lanes[4];
        std::memcpy(lanes, &low, width);
        std::memcpy(lanes + 2, &high, width);
        for (std::size_t q = 0; q < 4; ++q) {
            for (std::uint64_t m = lanes[q] & 0x0101010101010101ull; m != 0; m &= m - 1) {
                const std::size_t k = i + q * 8 + static_cast<std::size_t>(std::countr_zero(m)) / 8;
                if (accept(k)) return k;
            }
        }
    }
    for (; i < count; ++i)
        if ((bytes[i] & mask) == value && accept(i)) return i;
    return count;
}

// The first index in [from, count) where the bits of `mask` of bytes[i] are
// value; count when there is none.
inline std::size_t firstMasked(const std::uint8_t* bytes, std::size_t from, std::size_t count, std::uint8_t value,
    std::uint8_t mask)
{
    return firstMaskedAccepted(bytes, from, count, value, mask, [](std::size_t) { return true; });
}

// Calls visit(i), in order, for every index i below count where the bits of
// `mask` of bytes[i] are value.
template <class Visit>
void forEachMasked(const std::uint8_t* bytes, std::size_t count, std::uint8_t value, std::uint8_t mask, Visit visit)
{
    firstMaskedAccepted(bytes, 0, count, value, mask, [&](std::size_t i) {
        visit(i);
        return false;
    });
}

} // namespace byte_blocks
