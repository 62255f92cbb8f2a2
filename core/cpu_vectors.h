#pragma once
// The vector widths a pass over many bytes may take: on x86 the hot passes
// have copies in 256-bit and 512-bit vectors, taken when the CPU has them.

#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VANTREL_WIDE_VECTORS 1
#else
#define VANTREL_WIDE_VECTORS 0
#endif

namespace cpu_vectors {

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

} // namespace cpu_vectors
