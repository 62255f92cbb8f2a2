/*
 * Finds the next position whose bytes could open an AAC frame. When the lead leaves at most one
 * bit of the first byte free, the constructor puts every three-byte prefix it admits to the rules
 * and stores the refusals as bits. mayStartFrame looks there before it runs the rules on the whole
 * head, and first applies it to the bytes that fit the lead.
 */
#include "analysers/audio/AacHeadSearch.h"

#include "core/byte_blocks.h"

#include <algorithm>
#include <bit>

namespace {
constexpr std::size_t kPrefixes = 1u << 16; // of the two bytes after the first
constexpr std::size_t kWordBits = 64;
}

AacHeadSearch::AacHeadSearch(const AacFrameHead& rules, AacFrameHead::Lead lead)
    : m_rules(rules)
    , m_lead(lead)
    , m_freeBit(static_cast<std::uint8_t>(~lead.mask))
{
    // With two or more free bits m_refused stays empty, refusesPrefix refuses nothing, and the
    // rules judge each head.
    if (std::popcount(m_freeBit) > 1) return;
    const std::size_t firstBytes = m_freeBit != 0 ? 2 : 1;
    m_refused.assign(firstBytes * kPrefixes / kWordBits, 0);
    // A head the rules refuse stays refused however many bytes follow it:
    // they read no bit beyond it. So two bytes refused settle all 256 third ones.
    for (std::size_t top = 0; top < firstBytes; ++top) {
        std::uint8_t head[prefixBytes] = {static_cast<std::uint8_t>(lead.value | (top != 0 ? m_freeBit : 0)), 0, 0};
        for (std::size_t second = 0; second < 256; ++second) {
            head[1] = static_cast<std::uint8_t>(second);
            // For top 1, second 0x10 and third 5 the index is 65536 + 4096 + 5 = 69637: bit 5 of
            // word 1088.
            const std::size_t base = top * kPrefixes + second * 256;
            const bool twoRefused = !m_rules.mayStartFrame({head, 2});
            for (std::size_t third = 0; third < 256; ++third) {
                head[2] = static_cast<std::uint8_t>(third);
                if (twoRefused || !m_rules.mayStartFrame({head, prefixBytes}))
                    m_refused[(base + third) / kWordBits] |= std::uint64_t {1} << ((base + third) % kWordBits);
            }
        }
    }
}

bool AacHeadSearch::refusesPrefix(const std::uint8_t* head) const
{
    if (m_refused.empty()) return false;
    // Only the free bit of head[0] is looked at, so the byte must already fit the lead.
    const std::size_t top = (head[0] & m_freeBit) != 0 ? 1 : 0;
    const std::size_t index = top * kPrefixes + (std::size_t {head[1]} << 8) + head[2];
    return ((m_refused[index / kWordBits] >> (index % kWordBits)) & 1) != 0;
}

bool AacHeadSearch::mayStartFrame(std::span<const std::uint8_t> head) const
{
    // Shorter heads go straight to the rules, because the table's index needs head[2].
    if (head.size() >= prefixBytes && refusesPrefix(head.data())) return false;
    return m_rules.mayStartFrame(head);
}

std::size_t AacHeadSearch::first(const std::uint8_t* bytes, std::size_t from, std::size_t count,
    std::size_t available) const
{
    constexpr std::size_t headBytes = AacFrameHead::usefulBytes;
    return byte_blocks::firstMaskedAccepted(bytes, from, count, m_lead.value, m_lead.mask,
        [&](std::size_t at) { return mayStartFrame({bytes + at, std::min(available - at, headBytes)}); });
}
