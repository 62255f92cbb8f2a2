/*
 * Learns from a reference track how its samples tell their size and which of the first twelve
 * bytes stay the same, then tests positions of other input against both. learn() tries the size
 * rules in a set order, checks each against every sample and keeps the first that fits;
 * learnFixedBytes() then fills the pattern and its mask. sampleAt() reads the size first, bounds
 * it by the room and the learned sizes, and compares the fixed bytes last.
 */
#include "movie/DataSampleRule.h"

#include <algorithm>

namespace {

// Fewer fixed bytes than this would be met by chance in sound.
constexpr std::size_t kFewestFixedBytes = 4;
// The recording's samples of a told size may be smaller or larger than the
// reference's (another take, other readings): by this factor.
constexpr std::uint32_t kSizeSlack = 2;

// Reads without a check: the caller has to know that at + 1 lies inside the span, as toldSize()
// does by asking head.size() first.
std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t{b[at]} << 8 | b[at + 1];
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at)
{
    return be16(b, at) << 16 | be16(b, at + 2);
}

}  // namespace

DataSampleRule::DataSampleRule(SizeTold told, std::uint32_t smallest, std::uint32_t largest)
    : m_told(told), m_smallest(smallest), m_largest(largest)
{
}

std::uint32_t DataSampleRule::toldSize(std::span<const std::uint8_t> head) const
{
    switch (m_told) {
    case SizeTold::Length16:
        return head.size() >= 2 ? be16(head, 0) + 2 : 0;
    case SizeTold::Length32:
        return head.size() >= 4 ? be32(head, 0) : 0;
    case SizeTold::KeyLengthValue: {
        if (head.size() < 8) return 0;
        // A structure size of 2 repeated 3 times gives 6 value bytes, padded to 8, so with the
        // 8-byte header the sample has 16.
        const std::uint64_t values = std::uint64_t{head[5]} * be16(head, 6);
        return static_cast<std::uint32_t>(8 + ((values + 3) & ~std::uint64_t{3}));
    }
    case SizeTold::Fixed:
        // learn() accepts this rule only when every size equals the smallest, so smallest and
        // largest are the same here.
        return m_smallest;
    }
    return 0;
}

bool DataSampleRule::isSizeField(std::size_t position) const
{
    switch (m_told) {
    case SizeTold::Length16: return position < 2;
    case SizeTold::Length32: return position < 4;
    case SizeTold::KeyLengthValue: return position >= 5 && position < 8;
    case SizeTold::Fixed: return false;
    }
    return false;
}

bool DataSampleRule::learnFixedBytes(std::span<const std::uint32_t> sizes, std::span<const Head> heads)
{
    for (std::size_t at = 0; at < kHeadBytes; ++at) {
        std::size_t holders = 0;
        bool alike = !isSizeField(at);
        for (std::size_t i = 0; i < sizes.size() && alike; ++i) {
            if (sizes[i] <= at) continue;
            // The first sample long enough sets the value the others must match. It stays in the
            // pattern even when the byte turns out not to be fixed, so m_fixed has to be asked
            // before m_pattern is read.
            if (holders++ == 0) m_pattern[at] = heads[i][at];
            alike = heads[i][at] == m_pattern[at];
        }
        // Of 5 samples, 3 that reach this byte are enough (6 >= 5) and 2 are not (4 < 5).
        m_fixed[at] = alike && holders > 0 && holders * 2 >= sizes.size();
    }
    // Has to follow the loop, since showsEnough() reads the finished mask and pattern.
    m_alone = showsEnough(m_largest);
    return fixedBytes() >= kFewestFixedBytes;
}

bool DataSampleRule::showsEnough(std::uint32_t size) const
{
    // Bytes all of one value (zero fill) are met in silence too.
    std::size_t shown = 0;
    bool oneValue = true;
    for (std::size_t at = 0; at < kHeadBytes && at < size; ++at) {
        if (!m_fixed[at]) continue;
        oneValue = oneValue && (shown == 0 || m_pattern[at] == m_pattern[anchor().first]);
        ++shown;
    }
    return shown >= kFewestFixedBytes && !oneValue;
}

std::optional<DataSampleRule> DataSampleRule::learn(std::span<const std::uint32_t> sizes, std::span<const Head> heads)
{
    // The empty case must leave here, because the iterators of minmax_element are dereferenced
    // below.
    if (sizes.empty() || sizes.size() != heads.size()) return std::nullopt;
    const auto [smallest, largest] = std::minmax_element(sizes.begin(), sizes.end());
    if (*smallest == 0) return std::nullopt;
    // Samples of one size may fit a length rule too. With Fixed last the length rule wins, and its
    // size field is then kept out of the fixed bytes.
    for (SizeTold told : {SizeTold::Length16, SizeTold::Length32, SizeTold::KeyLengthValue, SizeTold::Fixed}) {
        DataSampleRule rule(told, *smallest, *largest);
        bool holds = true;
        // The head is cut to the sample's own size, so the zeros past its end are never read as a
        // size field.
        for (std::size_t i = 0; i < sizes.size() && holds; ++i)
            holds = rule.toldSize(std::span(heads[i]).first(std::min<std::size_t>(kHeadBytes, sizes[i]))) == sizes[i];
        if (!holds) continue;
        if (!rule.learnFixedBytes(sizes, heads)) return std::nullopt;
        return rule;
    }
    return std::nullopt;
}

std::size_t DataSampleRule::fixedBytes() const
{
    return static_cast<std::size_t>(std::count(m_fixed.begin(), m_fixed.end(), true));
}

std::pair<std::size_t, std::uint8_t> DataSampleRule::anchor() const
{
    const auto first = static_cast<std::size_t>(std::find(m_fixed.begin(), m_fixed.end(), true) - m_fixed.begin());
    return first < kHeadBytes ? std::pair(first, m_pattern[first]) : std::pair(std::size_t{0}, std::uint8_t{0});
}

bool DataSampleRule::showsHead(std::span<const std::uint8_t> head, std::uint32_t size) const
{
    // Only the bytes alike that the sample holds are looked at, and every one of them.
    bool shown = false;
    for (std::size_t at = 0; at < kHeadBytes && at < size; ++at) {
        if (!m_fixed[at]) continue;
        if (at >= head.size() || head[at] != m_pattern[at]) return false;
        shown = true;
    }
    // False when the sample ends before the first fixed byte: nothing was compared, so nothing
    // speaks for the track.
    return shown;
}

DataSampleRule::Found DataSampleRule::sampleAt(std::span<const std::uint8_t> head, std::uint64_t room) const
{
    const std::uint32_t size = toldSize(head);
    if (size == 0 || size > room) return {};
    if (m_told != SizeTold::Fixed) {
        // Learned sizes of 20 to 100 let through 10 to 200. The upper bound is 64-bit so that
        // doubling cannot wrap.
        const std::uint32_t lowest = m_smallest / kSizeSlack;
        const std::uint64_t highest = std::uint64_t{m_largest} * kSizeSlack;
        if (size < std::max<std::uint32_t>(lowest, 1) || size > highest) return {};
    }
    if (!showsHead(head, size)) return {};
    return {size, showsEnough(size)};
}
