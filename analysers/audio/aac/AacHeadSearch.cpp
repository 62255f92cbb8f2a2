#include "analysers/audio/aac/AacHeadSearch.h"

#include "analysers/audio/gap/RepeatedBytes.h"
#include "core/byte_blocks.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace {
constexpr std::size_t kPrefixes = 1u << 16; // of the two bytes after the first
constexpr std::size_t kWordBits = 64;
constexpr std::size_t kNoHead = std::numeric_limits<std::size_t>::max();

// The refusal table of rules and a lead, one bit per prefix.
std::vector<std::uint64_t> refusedPrefixes(const AacFrameHead& rules, AacFrameHead::Lead lead, std::uint8_t freeBit)
{
    const std::size_t firstBytes = freeBit != 0 ? 2 : 1;
    std::vector<std::uint64_t> refused(firstBytes * kPrefixes / kWordBits, 0);
    // A head the rules refuse stays refused however many bytes follow it:
    // they read no bit beyond it. So two bytes refused settle all 256 third ones.
    for (std::size_t top = 0; top < firstBytes; ++top) {
        std::uint8_t head[AacHeadSearch::prefixBytes] = {
            static_cast<std::uint8_t>(lead.value | (top != 0 ? freeBit : 0)), 0, 0};
        for (std::size_t second = 0; second < 256; ++second) {
            head[1] = static_cast<std::uint8_t>(second);
            const std::size_t base = top * kPrefixes + second * 256;
            const bool twoRefused = !rules.mayStartFrame({head, 2});
            for (std::size_t third = 0; third < 256; ++third) {
                head[2] = static_cast<std::uint8_t>(third);
                if (twoRefused || !rules.mayStartFrame({head, AacHeadSearch::prefixBytes}))
                    refused[(base + third) / kWordBits] |= std::uint64_t {1} << ((base + third) % kWordBits);
            }
        }
    }
    return refused;
}

// The table of rules and a lead, made once in the process: the scan and
// the walks ahead each search with the same ones, and making it takes
// milliseconds before either can start.
std::shared_ptr<const std::vector<std::uint64_t>> sharedRefusedPrefixes(
    const AacFrameHead& rules, AacFrameHead::Lead lead, std::uint8_t freeBit)
{
    struct Made {
        AacFrameHead rules;
        AacFrameHead::Lead lead;
        std::shared_ptr<const std::vector<std::uint64_t>> refused;
    };
    static std::mutex mutex;
    static std::vector<Made> made;
    const std::lock_guard lock(mutex);
    for (const Made& m : made)
        if (m.rules == rules && m.lead == lead) return m.refused;
    made.push_back({rules, lead, std::make_shared<const std::vector<std::uint64_t>>(refusedPrefixes(rules, lead, freeBit))});
    return made.back().refused;
}

// The lead's positions in the blocks of 64 bytes from `from` to `end`, with
// one more written past them. The first two of a block are taken whether it
// has them or not: noise has no more in nearly every block, and how many it
// has is the noise's to choose, so no branch waits on it.
template <std::uint64_t (*Leads)(const std::uint8_t*, std::uint8_t, std::uint8_t)>
[[gnu::always_inline]] inline std::size_t gatherLeadsIn(const std::uint8_t* bytes, std::size_t from, std::size_t end,
    AacFrameHead::Lead lead, std::size_t* at)
{
    std::size_t n = 0;
    for (std::size_t i = from; i < end; i += kWordBits) {
        std::uint64_t leads = Leads(bytes + i, lead.value, lead.mask);
        at[n] = i + static_cast<std::size_t>(std::countr_zero(leads));
        n += static_cast<std::size_t>(leads != 0);
        leads &= leads - 1;
        at[n] = i + static_cast<std::size_t>(std::countr_zero(leads));
        n += static_cast<std::size_t>(leads != 0);
        leads &= leads - 1;
        for (; leads != 0; leads &= leads - 1) at[n++] = i + static_cast<std::size_t>(std::countr_zero(leads));
    }
    return n;
}

std::size_t gatherLeadsAt(cpu_vectors::PlainVectors, const std::uint8_t* bytes, std::size_t from, std::size_t end,
    AacFrameHead::Lead lead, std::size_t* at)
{
    return gatherLeadsIn<byte_blocks::maskedBits64>(bytes, from, end, lead, at);
}

#if VANTREL_WIDE_VECTORS
[[gnu::target("avx2,bmi,bmi2")]] std::size_t gatherLeadsAt(cpu_vectors::WideVectors, const std::uint8_t* bytes,
    std::size_t from, std::size_t end, AacFrameHead::Lead lead, std::size_t* at)
{
    return gatherLeadsIn<byte_blocks::maskedBits64Wide>(bytes, from, end, lead, at);
}
#endif

#if VANTREL_WIDEST_VECTORS
[[gnu::target("avx2,bmi,bmi2,avx512f,avx512bw")]] std::size_t gatherLeadsAt(cpu_vectors::WidestVectors,
    const std::uint8_t* bytes, std::size_t from, std::size_t end, AacFrameHead::Lead lead, std::size_t* at)
{
    return gatherLeadsIn<byte_blocks::maskedBits64Widest>(bytes, from, end, lead, at);
}
#endif
}

AacHeadSearch::AacHeadSearch(const AacFrameHead& rules, AacFrameHead::Lead lead, cpu_vectors::Vectors vectors)
    : m_rules(rules)
    , m_quick(rules, vectors)
    , m_lead(lead)
    , m_vectors(vectors)
    , m_freeBit(static_cast<std::uint8_t>(~lead.mask))
{
    if (std::popcount(m_freeBit) > 1) return;
    m_refusedTable = sharedRefusedPrefixes(rules, lead, m_freeBit);
    m_refused = m_refusedTable->data();
}

bool AacHeadSearch::refusesPrefix(std::span<const std::uint8_t> bytes) const
{
    if (m_refused == nullptr || bytes.size() < prefixBytes) return false;
    return tableRefuses(bytes.data());
}

bool AacHeadSearch::tableRefuses(const std::uint8_t* head) const
{
    const std::size_t top = (head[0] & m_freeBit) != 0 ? 1 : 0;
    const std::size_t index = top * kPrefixes + (std::size_t {head[1]} << 8) + head[2];
    return ((m_refused[index / kWordBits] >> (index % kWordBits)) & 1) != 0;
}

bool AacHeadSearch::mayStartFrame(std::span<const std::uint8_t> head) const
{
    return !refusesPrefix(head) && m_rules.mayStartFrame(head);
}

std::uint64_t AacHeadSearch::openPrefixes(const std::uint8_t* bytes, std::uint64_t leads) const
{
    if (m_refused == nullptr) return leads;
    // Each lead's prefix looked up, its bit cleared where the table refuses
    // it: one branch per block, not one per lead.
    std::uint64_t open = leads;
    for (std::uint64_t m = leads; m != 0; m &= m - 1) {
        const auto k = static_cast<unsigned>(std::countr_zero(m));
        const std::uint64_t refused = refusesPrefix({bytes + k, prefixBytes}) ? 1 : 0;
        open &= ~(refused << k);
    }
    return open;
}

std::size_t AacHeadSearch::gatherLeads(const std::uint8_t* bytes, std::size_t from, std::size_t end,
    std::size_t* at) const
{
    return cpu_vectors::atWidth(
        m_vectors, [&](auto width) { return gatherLeadsAt(width, bytes, from, end, m_lead, at); });
}

std::size_t AacHeadSearch::keepOpen(const std::uint8_t* bytes, std::size_t* at, std::size_t count) const
{
    if (m_refused == nullptr) return count;
    // Each one written over the last refused: no branch on the verdicts.
    std::size_t open = 0;
    for (std::size_t j = 0; j < count; ++j) {
        at[open] = at[j];
        open += static_cast<std::size_t>(!tableRefuses(bytes + at[j]));
    }
    return open;
}

template <class Verdicts>
std::size_t AacHeadSearch::firstUnrefused(const std::uint8_t* bytes, const std::size_t* heads, std::size_t count,
    Verdicts& verdicts, int& answered) const
{
    std::array<bool, std::tuple_size_v<OpenHeads>> refused;
    m_quick.refuse(bytes, heads, count, refused.data());
    for (std::size_t j = 0; j < count; ++j)
        if (!refused[j] && judgeMet(bytes + heads[j], verdicts, answered)) return heads[j];
    return kNoHead;
}

template <class Verdicts>
bool AacHeadSearch::judgeMet(const std::uint8_t* head, Verdicts& verdicts, int& answered) const
{
    if (verdicts.metBefore(head)) return judgeWhole(head, verdicts, answered);
    --answered;
    return m_rules.mayStartFrame({head, AacFrameHead::usefulBytes});
}

template <class Verdicts>
bool AacHeadSearch::judgeWhole(const std::uint8_t* head, Verdicts& verdicts, int& answered) const
{
    if (const std::optional<bool> kept = verdicts.find(head)) {
        ++answered;
        return *kept;
    }
    --answered;
    const bool admitted = m_rules.mayStartFrame({head, AacFrameHead::usefulBytes});
    verdicts.keep(head, admitted);
    return admitted;
}

std::size_t AacHeadSearch::settledByRepeat(RepeatFinder& repeats, const std::uint8_t* bytes, std::size_t at,
    std::size_t count, std::size_t available)
{
    constexpr std::size_t headBytes = AacFrameHead::usefulBytes;
    if (available - at < headBytes) return at;
    std::uint64_t key = 0;
    std::memcpy(&key, bytes + at, sizeof key);
    const auto here = static_cast<std::int64_t>(at);
    const std::int64_t period = repeats.periodAt(here, key, [&](std::int64_t before) {
        return std::optional(repeated_bytes::matchingBytes(bytes + before, bytes + at,
            static_cast<std::int64_t>(available - at)));
    });
    if (period == 0) return at;
    const std::int64_t settledEnd = repeats.repeatsTo() - static_cast<std::int64_t>(headBytes) + 1;
    return std::min(count, static_cast<std::size_t>(std::max(settledEnd, here)));
}

template <class Verdicts>
std::size_t AacHeadSearch::firstJudged(const std::uint8_t* bytes, std::size_t from, std::size_t count,
    std::size_t available, Verdicts& verdicts) const
{
    constexpr std::size_t headBytes = AacFrameHead::usefulBytes;
    static_assert(AacQuickRefusal::headBytes == headBytes && AacHeadVerdicts::headBytes == headBytes);
    // Heads the kept verdicts answered less those they missed, told them at the end.
    int answered = 0;
    const auto told = [&](std::size_t at) {
        verdicts.tell(answered);
        return at;
    };
    // A head whose prefix the table has left open.
    const auto judged = [&](std::size_t at) {
        const std::span<const std::uint8_t> head {bytes + at, std::min(available - at, headBytes)};
        return head.size() < headBytes ? m_rules.mayStartFrame(head) : judgeWhole(head.data(), verdicts, answered);
    };
    const auto accept = [&](std::size_t at) {
        return !refusesPrefix({bytes + at, std::min(available - at, headBytes)}) && judged(at);
    };
    // Blocks of 64 positions: the lead's matches as one mask, their
    // positions gathered over gatheredBytes and those the table refuses
    // taken out. Where whole heads lie within the bytes, the heads left are
    // gathered further and refused quickly a batch at a time before the rest
    // are judged in order. Over repeated bytes the kept verdicts answer
    // nearly every head and calls are short, a head admitted ending each: a
    // call where they answered most of late has them answer each head as it
    // comes, without lanes.
    constexpr std::size_t block = 64;
    std::size_t i = from;
    OpenHeads heads; // over repeated bytes calls are short: no time spent filling it
    std::size_t open = 0;
    // Blocks end here at the latest where each of their heads is whole.
    const std::size_t wholeEnd = std::min(count, available + 1 >= headBytes ? available + 1 - headBytes : 0);
    const bool lanes = !verdicts.answering();
    while (lanes && i + block <= wholeEnd) {
        const std::size_t end = i + std::min(gatheredBytes, (wholeEnd - i) / block * block);
        open += keepOpen(bytes, heads.data() + open, gatherLeads(bytes, i, end, heads.data() + open));
        i = end;
        if (open < AacQuickRefusal::batch) continue;
        if (const std::size_t at = firstUnrefused(bytes, heads.data(), open, verdicts, answered); at != kNoHead)
            return told(at);
        open = 0;
    }
    if (open != 0)
        if (const std::size_t at = firstUnrefused(bytes, heads.data(), open, verdicts, answered); at != kNoHead)
            return told(at);
    // A head refused here where the bytes repeat those a period before
    // settles every head the repeat holds whole: none of this search was
    // admitted, and each reads only its own bytes.
    RepeatFinder repeats(static_cast<std::int64_t>(headBytes));
    while (i + block <= count && i + block + prefixBytes <= available + 1) {
        std::size_t next = i + block;
        const std::uint64_t leads = byte_blocks::maskedBits64(bytes + i, m_lead.value, m_lead.mask);
        for (std::uint64_t open = leads != 0 ? openPrefixes(bytes + i, leads) : 0; open != 0; open &= open - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(open));
            if (judged(at)) return told(at);
            if (const std::size_t settled = settledByRepeat(repeats, bytes, at, count, available); settled > at + 1) {
                next = settled;
                break;
            }
        }
        i = next;
    }
    return told(byte_blocks::firstMaskedAccepted(bytes, i, count, m_lead.value, m_lead.mask, accept));
}

std::size_t AacHeadSearch::first(const std::uint8_t* bytes, std::size_t from, std::size_t count,
    std::size_t available) const
{
    NoVerdicts none;
    return firstJudged(bytes, from, count, available, none);
}

std::size_t AacHeadSearch::firstKeepingVerdicts(const std::uint8_t* bytes, std::size_t from, std::size_t count,
    std::size_t available)
{
    return firstKeepingVerdicts(bytes, from, count, available, m_verdicts);
}

std::size_t AacHeadSearch::firstKeepingVerdicts(const std::uint8_t* bytes, std::size_t from, std::size_t count,
    std::size_t available, AacHeadVerdicts& verdicts) const
{
    return firstJudged(bytes, from, count, available, verdicts);
}
