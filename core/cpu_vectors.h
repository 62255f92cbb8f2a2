#pragma once
// Which vector width a pass over many bytes runs at. On x86 the hot passes
// have copies in 256-bit and 512-bit vectors, taken when the CPU has them
// (512-bit ones not by a pass that runs between stretches of scalar work:
// see vectorsBesideScalarWork). A pass writes each copy as an overload on
// the width's tag (PlainVectors, WideVectors under VANTREL_WIDE_VECTORS,
// WidestVectors under VANTREL_WIDEST_VECTORS) and runs the one a width
// asks for with atWidth.

#include <algorithm>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VANTREL_WIDE_VECTORS 1
#else
#define VANTREL_WIDE_VECTORS 0
#endif
// A build for measuring what a CPU without AVX-512 gets leaves the 512-bit
// copies out.
#if VANTREL_WIDE_VECTORS && !defined(VANTREL_WITHOUT_512_BIT)
#define VANTREL_WIDEST_VECTORS 1
#else
#define VANTREL_WIDEST_VECTORS 0
#endif

namespace cpu_vectors {

// Every kind of pass gives the same result; the tests run each.
enum class Vectors { Plain, Wide, Widest };

// The width a copy of a pass is compiled for.
struct PlainVectors {};
struct WideVectors {};
struct WidestVectors {};

// The widest the CPU has, of the copies built.
inline Vectors vectorsAvailable()
{
#if VANTREL_WIDEST_VECTORS
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) return Vectors::Widest;
#endif
#if VANTREL_WIDE_VECTORS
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

// run(tag) with the tag of the widest copy built that `vectors` allows.
template <class Run>
[[gnu::always_inline]] inline decltype(auto) atWidth(Vectors vectors, Run&& run)
{
#if VANTREL_WIDEST_VECTORS
    if (vectors == Vectors::Widest) return run(WidestVectors {});
#endif
#if VANTREL_WIDE_VECTORS
    if (vectors >= Vectors::Wide) return run(WideVectors {});
#endif
    static_cast<void>(vectors);
    return run(PlainVectors {});
}

} // namespace cpu_vectors
