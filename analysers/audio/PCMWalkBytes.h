#pragma once
// What the sweep's passes over many positions at once share: the bytes
// they read, and the widest vectors they may use.

#include <algorithm>
#include <cstdint>

// On x86 the passes also have copies in 256-bit and 512-bit vectors, taken
// when the CPU has them.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VANTREL_WIDE_VECTORS 1
#else
#define VANTREL_WIDE_VECTORS 0
#endif

namespace pcmwalk {

// Bytes of the input from position `start`, up to `end`.
struct InputBytes {
    const std::uint8_t* data = nullptr;
    std::int64_t start = 0;
    std::int64_t end = 0;
    const std::uint8_t* at(std::int64_t position) const { return data + (position - start); }
};

// Every kind of pass gives the same result; the tests run each.
enum class Vectors { Plain, Wide, Widest };

// The widest the CPU has (a build for measuring may leave out the widest).
inline Vectors vectorsAvailable()
{
#if VANTREL_WIDE_VECTORS
#ifndef VANTREL_WITHOUT_512_BIT
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) return Vectors::Widest;
#endif
    if (__builtin_cpu_supports("avx2")) return Vectors::Wide;
#endif
    return Vectors::Plain;
}

} // namespace pcmwalk
