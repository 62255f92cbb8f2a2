/*
 * Learns where a track's descriptors keep the size and the track code of the sample after them,
 * then reads both from a head met in a recording. learn settles the usual sample size first,
 * because the searches are bounded by it. learnFields then finds the size field and hands over to
 * learnKinds for the track byte, and learnFixedBytes takes its signature from the positions those
 * two left. describedAt needs all of these results, so a rule leaves learn only when every step
 * succeeded.
 */
#include "movie/SampleDescriptorRule.h"

#include <algorithm>
#include <map>

namespace {

// Fewer followed descriptors than this teach nothing sure.
constexpr std::size_t kFewestLearnt = 8;
// The share of the track's samples of the one size, in tenths.
constexpr std::size_t kUsualTenths = 9;
// A recording's sample may be up to this factor larger than the reference's largest of its track.
constexpr std::uint64_t kSizeSlack = 2;
// The bytes alike beside the size and the track: the descriptor's signature.
constexpr std::size_t kFewestFixedBytes = 2;

// Big-endian read without a bounds check: the caller makes sure that at + 4 bytes are there.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

}  // namespace

bool SampleDescriptorRule::learnFields(const std::vector<const Learnt*>& followed)
{
    // The lowest position that matches every follower is taken as the size field. The bound by
    // m_size keeps the search out of head bytes past the end of a short descriptor. An empty list
    // would match at once, which learn prevents by asking for kFewestLearnt samples.
    for (std::size_t at = 0; at + 4 <= kHeadBytes && at + 4 <= m_size; ++at) {
        if (std::all_of(followed.begin(), followed.end(), [at](const Learnt* s) { return be32(s->head, at) == s->nextSize; })) {
            m_sizeAt = at;
            return learnKinds(followed);
        }
    }
    return false;
}

bool SampleDescriptorRule::learnKinds(const std::vector<const Learnt*>& followed)
{
    for (std::size_t at = 0; at < kHeadBytes && at < m_size; ++at) {
        if (at >= m_sizeAt && at < m_sizeAt + 4) continue;
        std::map<std::uint8_t, Kind> kinds;
        bool function = true;
        for (const Learnt* s : followed) {
            const std::uint8_t value = s->head[at];
            // The first sample with a value fixes its track, and try_emplace leaves that entry
            // alone afterwards. A later sample with the same value but another track rules the
            // byte out: 1 for track 0 and 2 for track 1 will do, 1 for both will not.
            const auto [kind, fresh] = kinds.try_emplace(value, Kind{value, s->nextTrack, 0});
            function = function && kind->second.track == s->nextTrack;
            kind->second.largest = std::max(kind->second.largest, s->nextSize);
        }
        // A byte with a single value throughout cannot tell tracks apart.
        if (!function || kinds.size() < 2) continue;
        m_kindAt = at;
        for (const auto& [value, kind] : kinds) m_kinds.push_back(kind);
        return true;
    }
    return false;
}

void SampleDescriptorRule::learnFixedBytes(std::span<const Learnt> samples)
{
    const Learnt* first = nullptr;
    for (std::size_t at = 0; at < kHeadBytes && at < m_size; ++at) {
        if ((at >= m_sizeAt && at < m_sizeAt + 4) || at == m_kindAt) continue;
        bool alike = true;
        for (const Learnt& s : samples) {
            // Samples without a follower count here too, as their fixed bytes can still be
            // compared.
            if (s.size != m_size) continue;
            if (first == nullptr) first = &s;
            alike = alike && s.head[at] == first->head[at];
        }
        m_fixed[at] = alike && first != nullptr;
        if (m_fixed[at]) m_pattern[at] = first->head[at];
    }
}

std::optional<SampleDescriptorRule> SampleDescriptorRule::learn(std::span<const Learnt> samples)
{
    std::map<std::uint32_t, std::size_t> sizes;
    for (const Learnt& s : samples) ++sizes[s.size];
    const auto usual = std::max_element(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    if (usual == sizes.end()) return std::nullopt;
    // The samples a file opens with (its header) are of sizes of their own.
    const auto first = std::find_if(samples.begin(), samples.end(), [&](const Learnt& s) { return s.size == usual->first; });
    // Counting starts at the first sample of the usual size, so opening samples do not weigh on
    // the share. With 100 samples from there on, 90 of the usual size pass (900 against 900) and
    // 89 do not.
    const auto counted = static_cast<std::size_t>(samples.end() - first);
    if (usual->second * 10 < counted * kUsualTenths) return std::nullopt;
    SampleDescriptorRule rule;
    rule.m_size = usual->first;
    std::vector<const Learnt*> followed;
    for (const Learnt& s : samples)
        if (s.size == rule.m_size && s.followed) followed.push_back(&s);
    if (followed.size() < kFewestLearnt || !rule.learnFields(followed)) return std::nullopt;
    rule.learnFixedBytes(samples);
    if (std::count(rule.m_fixed.begin(), rule.m_fixed.end(), true) < static_cast<std::ptrdiff_t>(kFewestFixedBytes))
        return std::nullopt;
    return rule;
}

std::optional<SampleDescriptorRule::Described> SampleDescriptorRule::describedAt(std::span<const std::uint8_t> head) const
{
    const std::size_t needed = std::min<std::size_t>(kHeadBytes, m_size);
    // This covers every index used below: m_kindAt was found below both kHeadBytes and m_size, and
    // the size field ends within `needed`.
    if (head.size() < needed || needed < m_sizeAt + 4) return std::nullopt;
    for (std::size_t at = 0; at < needed; ++at)
        if (m_fixed[at] && head[at] != m_pattern[at]) return std::nullopt;
    const auto kind = std::find_if(m_kinds.begin(), m_kinds.end(), [&](const Kind& k) { return k.value == head[m_kindAt]; });
    // An unknown track byte is measured against the largest size of any kind. The dereference
    // holds because learnKinds accepts no fewer than two kinds.
    const std::uint32_t largest = kind != m_kinds.end()
        ? kind->largest
        : std::max_element(m_kinds.begin(), m_kinds.end(), [](const Kind& a, const Kind& b) { return a.largest < b.largest; })->largest;
    const std::uint32_t size = be32(head, m_sizeAt);
    // kSizeSlack is 64 bits wide, so the product cannot wrap. With a largest of 30000, a size of
    // 60000 passes and 60001 does not.
    if (size == 0 || size > largest * kSizeSlack) return std::nullopt;
    if (kind == m_kinds.end()) return Described{std::nullopt, size};
    return Described{kind->track, size};
}
