#include "analysers/framing/AVC1Layout.h"

#include "core/byte_blocks.h"
#include "core/cpu_vectors.h"
#include "h264/NalDecoder.h"

#include <bit>
#if VANTREL_WIDE_VECTORS
#include <immintrin.h>
#endif

namespace {
// The slices of a picture cut into several can be tiny: a header byte and
// two more hold the shortest slice header and data.
constexpr std::uint32_t kMinSliceLength = 3;
constexpr std::uint32_t kMaxOtherLength = 800;
// Every plausible length is below 2^24, so its first byte is zero.
static_assert(avc1::absoluteSliceLengthLimit <= (1u << 24) && kMaxOtherLength < (1u << 24));

bool isSlice(std::int32_t type)
{
    return type == 1 || type == 5;
}

// SEI and filler data, which the format gives nal_ref_idc 0: a camera's own
// user data makes an SEI as long as it needs.
bool mayBeLong(std::uint8_t header)
{
    const std::int32_t type = nalUnitType(header);
    return (type == 6 || type == 12) && (header & 0x60) == 0;
}

// Types the format reserves or leaves unspecified (and the extensions'
// slices and sets): they follow the slices of the picture they belong to.
bool followsSlices(std::int32_t type)
{
    return type == 0 || (type >= 16 && type <= 18) || type >= 20;
}

std::uint32_t longestUnit(std::uint32_t sliceLengthLimit)
{
    return std::min(sliceLengthLimit, avc1::absoluteSliceLengthLimit);
}
}

bool isPlausibleNal(std::uint8_t header, std::uint32_t length, std::uint32_t sliceLengthLimit)
{
    if (header & 0x80) return false;
    const std::int32_t type = nalUnitType(header);
    if (isSlice(type)) return length >= kMinSliceLength && length < longestUnit(sliceLengthLimit);
    // A prefix unit may carry its whole access unit (see carried_units).
    if (type == 14 || mayBeLong(header)) return length < longestUnit(sliceLengthLimit);
    if ((type >= 2 && type <= 4) || (type >= 6 && type <= 13) || type == 15 || type == 19)
        return length < kMaxOtherLength;
    return false;
}

bool isPlausibleInRun(std::uint8_t header, std::uint32_t length, std::uint32_t sliceLengthLimit)
{
    if (isPlausibleNal(header, length, sliceLengthLimit)) return true;
    return (header & 0x80) == 0 && followsSlices(nalUnitType(header)) && length < longestUnit(sliceLengthLimit);
}

bool followsSlicesOnly(std::uint8_t header)
{
    return (header & 0x80) == 0 && followsSlices(nalUnitType(header));
}

namespace {
// Positions a block test covers.
constexpr std::uint32_t kBlock = 64;

// What lets a position through to the exact test: every plausible length is
// below the bound, so its first byte is zero and its second at most
// maxSecond, and a header byte is 1 to 127. Noise passes it at one position
// in about 20,000.
struct OpenRule {
    std::uint8_t maxSecond;
};

// Bit k set where position k of the 64 at p passes the rule (reads 68 bytes).
std::uint64_t mayOpenPlain(const std::uint8_t* p, OpenRule rule)
{
    using namespace byte_blocks;
    std::uint64_t set = 0;
    for (std::uint32_t k = 0; k < kBlock / width; ++k) {
        const std::uint8_t* q = p + k * width;
        const Mask open = (load(q) == 0) & (load(q + 1) <= rule.maxSecond) & ((load(q + 4) - 1) < 127);
        set |= std::uint64_t {bits(open)} << (k * width);
    }
    return set;
}

#if VANTREL_WIDE_VECTORS
[[gnu::target("avx2")]] inline std::uint64_t mayOpenWide(const std::uint8_t* p, OpenRule rule)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i second = _mm256_set1_epi8(static_cast<char>(rule.maxSecond));
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i lastHeader = _mm256_set1_epi8(126);
    std::uint64_t set = 0;
    for (std::uint32_t k = 0; k < kBlock; k += 32) {
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k + 1));
        const __m256i h = _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k + 4)), one);
        // Unsigned a <= b is min(a, b) == a.
        const __m256i open = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(b0, zero),
                                                  _mm256_cmpeq_epi8(_mm256_min_epu8(b1, second), b1)),
            _mm256_cmpeq_epi8(_mm256_min_epu8(h, lastHeader), h));
        set |= std::uint64_t {static_cast<std::uint32_t>(_mm256_movemask_epi8(open))} << k;
    }
    return set;
}
#endif

#if VANTREL_WIDEST_VECTORS
[[gnu::target("avx512f,avx512bw")]] inline std::uint64_t mayOpenWidest(const std::uint8_t* p, OpenRule rule)
{
    const __mmask64 first = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_setzero_si512());
    const __mmask64 second =
        _mm512_cmple_epu8_mask(_mm512_loadu_si512(p + 1), _mm512_set1_epi8(static_cast<char>(rule.maxSecond)));
    const __m512i h = _mm512_sub_epi8(_mm512_loadu_si512(p + 4), _mm512_set1_epi8(1));
    return first & second & _mm512_cmplt_epu8_mask(h, _mm512_set1_epi8(127));
}
#endif

bool plausibleAt(const std::uint8_t* bytes, std::uint32_t sliceLengthLimit)
{
    return bytes[0] == 0 && isPlausibleNal(bytes[4], readBE32(bytes), sliceLengthLimit);
}

// The search with one block test: 64 positions at a time are ruled out by
// it, and only the positions it lets through get the exact test.
template <std::uint64_t (*MayOpen)(const std::uint8_t*, OpenRule)>
[[gnu::always_inline]] inline std::uint32_t firstIn(const std::uint8_t* bytes, std::uint32_t end,
    std::uint32_t sliceLengthLimit, OpenRule rule)
{
    std::uint32_t i = 0;
    for (; i + kBlock <= end; i += kBlock)
        for (std::uint64_t open = MayOpen(bytes + i, rule); open != 0; open &= open - 1) {
            const std::uint32_t k = i + static_cast<std::uint32_t>(std::countr_zero(open));
            if (plausibleAt(bytes + k, sliceLengthLimit)) return k;
        }
    for (; i < end; ++i)
        if (plausibleAt(bytes + i, sliceLengthLimit)) return i;
    return end;
}

std::uint32_t firstAt(cpu_vectors::PlainVectors, const std::uint8_t* bytes, std::uint32_t end, std::uint32_t limit,
    OpenRule rule)
{
    return firstIn<mayOpenPlain>(bytes, end, limit, rule);
}

#if VANTREL_WIDE_VECTORS
[[gnu::target("avx2")]] std::uint32_t firstAt(cpu_vectors::WideVectors, const std::uint8_t* bytes, std::uint32_t end,
    std::uint32_t limit, OpenRule rule)
{
    return firstIn<mayOpenWide>(bytes, end, limit, rule);
}
#endif

#if VANTREL_WIDEST_VECTORS
[[gnu::target("avx2,avx512f,avx512bw")]] std::uint32_t firstAt(cpu_vectors::WidestVectors, const std::uint8_t* bytes,
    std::uint32_t end, std::uint32_t limit, OpenRule rule)
{
    return firstIn<mayOpenWidest>(bytes, end, limit, rule);
}
#endif
} // namespace

namespace avc1 {

std::uint32_t firstPlausibleUnit(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t available,
    std::uint32_t sliceLengthLimit)
{
    static const cpu_vectors::Vectors vectors = cpu_vectors::vectorsBesideScalarWork();
    return firstPlausibleUnit(bytes, count, available, sliceLengthLimit, vectors);
}

std::uint32_t firstPlausibleUnit(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t available,
    std::uint32_t sliceLengthLimit, cpu_vectors::Vectors vectors)
{
    if (available < unitProbeBytes) return count;
    const std::uint32_t end = std::min(count, available - unitProbeBytes + 1);
    const std::uint32_t lengthBound = std::max(std::min(sliceLengthLimit, absoluteSliceLengthLimit), kMaxOtherLength);
    static_assert(absoluteSliceLengthLimit <= 1u << 24, "a plausible length's second byte fits a byte");
    const OpenRule rule {static_cast<std::uint8_t>((lengthBound - 1) >> 16)};
    const std::uint32_t found =
        cpu_vectors::atWidth(vectors, [&](auto width) { return firstAt(width, bytes, end, sliceLengthLimit, rule); });
    return found < end ? found : count;
}

} // namespace avc1
