#pragma once
// The vector widths a pass over many bytes may take: on x86 the hot passes
// have copies in 256-bit and 512-bit vectors, taken when the CPU has them
// (512-bit ones not by a pass that runs between stretches of scalar work:
// see vectorsBesideScalarWork).

#include <algorithm>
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

// For a pass that runs between stretches of scalar work (the AAC head
// search beside FAAD2's decoding, the H.264 unit search beside the walks and
// FAAD2): at most 256-bit vectors. CPUs that lower their clock while 512-bit
// code runs (Skylake and Cascade Lake servers) run the scalar work after
// such a pass slower, by more than the wider pass saves. The PCM sweep, most
// of the work where it runs, keeps the widest.
inline Vectors vectorsBesideScalarWork()
{
    return std::min(vectorsAvailable(), Vectors::Wide);
}

} // namespace cpu_vectors
