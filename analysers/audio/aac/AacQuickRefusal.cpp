#include "analysers/audio/aac/AacQuickRefusal.h"

#include "analysers/audio/aac/AacHeadBits.h"
#include "analysers/audio/aac/AacSyntaxValues.h"

#include <algorithm>

namespace {
// Bits of id_syn_ele and element_instance_tag.
constexpr unsigned kElementBits = 7;
// ics_info up to max_sfb: ics_reserved_bit, window_sequence, window_shape.
constexpr unsigned kBeforeMaxSfb = 4;
constexpr unsigned kLongMaxSfbBits = 6;
constexpr unsigned kShortMaxSfbBits = 4;
constexpr unsigned kGroupingBits = 7;
constexpr unsigned kGlobalGainBits = 8;
constexpr unsigned kMsMaskBits = 2;
constexpr std::uint64_t kMsReserved = 3;
constexpr std::uint64_t kMsPerBand = 1;
constexpr unsigned kCodebookBits = 4;

// A vector of 64-bit lanes.
template <std::size_t Lanes>
struct Lanes64 {
    typedef std::uint64_t type __attribute__((vector_size(Lanes * sizeof(std::uint64_t))));
};

// Heads refused, lane by lane: bit j for the head at bytes + at[j]. Each
// lane's flags are all ones or zeros, values are picked by them: on noise
// every branch on the bits would go either way. Every read lies within the
// first 34 bytes of a head.
template <std::size_t Lanes>
[[gnu::always_inline]] inline unsigned refusedLanes(
    const AacQuickRefusal::Shape& shape, const std::uint8_t* bytes, const std::size_t* at)
{
    using V = typename Lanes64<Lanes>::type;
    const V zero = V {} + 0;
    const V ones = ~zero;
    V first;
    for (std::size_t l = 0; l < Lanes; ++l) first[l] = AacHeadBits::wordAt(bytes + at[l], 0);

    const V lead = reinterpret_cast<V>((first >> (64 - kElementBits)) == shape.leadElement);
    const V commonWindow = shape.pair ? reinterpret_cast<V>(((first >> (63 - kElementBits)) & 1) == 1) : zero;
    // ics_info follows the common window bit, else the global_gain (after
    // the common window bit of a pair); it lies within the first word.
    const std::uint64_t afterGain = shape.pair ? kElementBits + 1 + kGlobalGainBits : kElementBits + kGlobalGainBits;
    const V icsAt = (commonWindow & (kElementBits + 1)) | (~commonWindow & afterGain);
    const V ics = first << icsAt;
    const V reserved = reinterpret_cast<V>((ics >> 63) == 1);
    const V eightShort = reinterpret_cast<V>(((ics >> 61) & 3) == aac_syntax::eightShortSequence);
    const V maxSfb = (eightShort & ((ics << kBeforeMaxSfb) >> (64 - kShortMaxSfbBits)))
        | (~eightShort & ((ics << kBeforeMaxSfb) >> (64 - kLongMaxSfbBits)));
    const V bands = (eightShort & shape.shortBands) | (~eightShort & shape.longBands);
    const V tooManyBands = reinterpret_cast<V>(maxSfb > bands);
    // A long window's predictor_data_present: Main's prediction data is left
    // to the rules, the others' long-term prediction data is skipped.
    const V predicted = ~eightShort & reinterpret_cast<V>(((ics << (kBeforeMaxSfb + kLongMaxSfbBits)) >> 63) == 1);
    const V unfollowed = shape.mainProfile ? predicted : zero;
    // Groups of short windows: one, and one more for each cleared grouping bit.
    V cleared = ~(ics << (kBeforeMaxSfb + kShortMaxSfbBits)) >> (64 - kGroupingBits);
    cleared = cleared - ((cleared >> 1) & 0x55);
    cleared = (cleared & 0x33) + ((cleared >> 2) & 0x33);
    cleared = (cleared + (cleared >> 4)) & 0x0F;
    const V groups = (eightShort & (cleared + 1)) | (~eightShort & 1);
    V next = icsAt + kBeforeMaxSfb + ((eightShort & (kShortMaxSfbBits + kGroupingBits)) | (~eightShort & (kLongMaxSfbBits + 1)));

    // ltp_data(): one, or with a common window two; the first's flag lies
    // within the first word.
    const V ltpBands = (reinterpret_cast<V>(maxSfb > aac_syntax::maxLtpBands) & aac_syntax::maxLtpBands)
        | (~reinterpret_cast<V>(maxSfb > aac_syntax::maxLtpBands) & maxSfb);
    const V ltpPresent = reinterpret_cast<V>(((first << next) >> 63) == 1);
    const V firstLtp = predicted & (1 + (ltpPresent & (aac_syntax::ltpLagCoefBits + ltpBands)));
    next += firstLtp;
    V word;
    for (std::size_t l = 0; l < Lanes; ++l) word[l] = AacHeadBits::wordAt(bytes + at[l], next[l]);
    const V secondPresent = reinterpret_cast<V>((word >> 63) == 1);
    next += predicted & commonWindow & (1 + (secondPresent & (aac_syntax::ltpLagCoefBits + ltpBands)));

    // With a common window: the M/S mask mode, the mask, the first channel's global_gain.
    for (std::size_t l = 0; l < Lanes; ++l) word[l] = AacHeadBits::wordAt(bytes + at[l], next[l]);
    const V msMask = word >> (64 - kMsMaskBits);
    V broken = commonWindow & reinterpret_cast<V>(msMask == kMsReserved);
    const V maskBits = reinterpret_cast<V>(msMask == kMsPerBand) & (groups * maxSfb);
    next += commonWindow & (kMsMaskBits + maskBits + kGlobalGainBits);

    // The first sections of the first group: a reserved codebook, or
    // lengths past max_sfb. Each one's bits lie at a fixed distance from the
    // first's, so all are read at once and judged on sums of lengths, none
    // waiting for the verdict on the one before.
    for (std::size_t l = 0; l < Lanes; ++l) word[l] = AacHeadBits::wordAt(bytes + at[l], next[l]);
    const V lengthBits = (eightShort & aac_syntax::shortSectionBits) | (~eightShort & aac_syntax::longSectionBits);
    const V escape = ((V {} + 1) << lengthBits) - 1;
    const V sectionBits = kCodebookBits + lengthBits;
    V before = zero;   // bands before the section
    V unescaped = ones; // every length before the section
    for (unsigned section = 0; section < AacQuickRefusal::sections; ++section) {
        const V codebook = (word << (section * sectionBits)) >> (64 - kCodebookBits);
        const V length = (word << (section * sectionBits + kCodebookBits)) >> (64 - lengthBits);
        const V read = unescaped & reinterpret_cast<V>(before < maxSfb); // the rules read this section
        const V after = before + length;
        const V escaped = reinterpret_cast<V>(length == escape);
        broken |= read & (reinterpret_cast<V>(codebook == aac_syntax::reservedCodebook) | (~escaped & reinterpret_cast<V>(after > maxSfb)));
        unescaped &= ~escaped;
        before = after;
    }
    const V refused = lead & (reserved | tooManyBands | (~unfollowed & broken));
    unsigned set = 0;
    for (std::size_t l = 0; l < Lanes; ++l) set |= static_cast<unsigned>(refused[l] & 1) << l;
    return set;
}

template <std::size_t Lanes>
[[gnu::always_inline]] inline void refuseIn(const AacQuickRefusal::Shape& shape, const std::uint8_t* bytes,
    const std::size_t* at, std::size_t count, bool* refused)
{
    std::size_t j = 0;
    for (; j + Lanes <= count; j += Lanes) {
        const unsigned set = refusedLanes<Lanes>(shape, bytes, at + j);
        for (std::size_t l = 0; l < Lanes; ++l) refused[j + l] = ((set >> l) & 1) != 0;
    }
    if (j == count) return;
    // The last lanes repeat the last head.
    std::size_t rest[Lanes];
    for (std::size_t l = 0; l < Lanes; ++l) rest[l] = at[std::min(j + l, count - 1)];
    const unsigned set = refusedLanes<Lanes>(shape, bytes, rest);
    for (std::size_t l = 0; j + l < count; ++l) refused[j + l] = ((set >> l) & 1) != 0;
}

void refuseAt(cpu_vectors::PlainVectors, const AacQuickRefusal::Shape& shape, const std::uint8_t* bytes,
    const std::size_t* at, std::size_t count, bool* refused)
{
    refuseIn<1>(shape, bytes, at, count, refused);
}

#if VANTREL_WIDE_VECTORS
[[gnu::target("avx2,bmi2")]] void refuseAt(cpu_vectors::WideVectors, const AacQuickRefusal::Shape& shape,
    const std::uint8_t* bytes, const std::size_t* at, std::size_t count, bool* refused)
{
    refuseIn<4>(shape, bytes, at, count, refused);
}
#endif

#if VANTREL_WIDEST_VECTORS
[[gnu::target("avx2,avx512f,avx512bw,avx512dq,avx512vl")]] void refuseAt(cpu_vectors::WidestVectors,
    const AacQuickRefusal::Shape& shape, const std::uint8_t* bytes, const std::size_t* at, std::size_t count,
    bool* refused)
{
    refuseIn<8>(shape, bytes, at, count, refused);
}
#endif
} // namespace

AacQuickRefusal::AacQuickRefusal(const AacFrameHead& rules, cpu_vectors::Vectors vectors)
    : m_vectors(vectors)
{
    const std::optional<AacFrameHead::Judged> judged = rules.judged();
    if (!judged) return;
    const std::uint32_t element = judged->leadElement >> 4;
    if (element != aac_syntax::sce && element != aac_syntax::cpe) return;
    m_judges = true;
    m_shape.pair = element == aac_syntax::cpe;
    m_shape.mainProfile = judged->layout.mainProfile;
    m_shape.leadElement = judged->leadElement;
    m_shape.longBands = judged->layout.longBands;
    m_shape.shortBands = judged->layout.shortBands;
}

bool AacQuickRefusal::refuses(const std::uint8_t* head) const
{
    const std::size_t at = 0;
    bool refused = false;
    refuse(head, &at, 1, &refused);
    return refused;
}

void AacQuickRefusal::refuse(const std::uint8_t* bytes, const std::size_t* at, std::size_t count, bool* refused) const
{
    if (!m_judges) {
        std::fill_n(refused, count, false);
        return;
    }
    cpu_vectors::atWidth(m_vectors, [&](auto width) { refuseAt(width, m_shape, bytes, at, count, refused); });
}
