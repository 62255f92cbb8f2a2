/*
 * Spares the chunk search a decode where the input repeats. movedWalk answers with a stored walk
 * shifted by the period, found by comparing bytes with one kept walk; decoded walks come in
 * through walked. Moved walks are stored too, so each can serve the period after it. Offsets must
 * increase: one that does not, or another walkBytes, empties the store.
 */
#include "analysers/audio/RepeatedScanWalks.h"

#include "analysers/audio/PCMRepeatedWalks.h"
#include "core/file_buffer.h"

#include <algorithm>
#include <cstring>

bool RepeatedScanWalks::movedWalk(std::int64_t offset, std::uint32_t walkBytes, const ScanBuffer& input,
    std::vector<std::int64_t>& boundaries)
{
    // Bytes read in error may not be what a walk before read there.
    if (walkBytes != m_walkBytes || input.unreadableBytes() != 0
        || (!m_walks.empty() && offset <= m_walks.back().offset)) {
        forget();
        m_walkBytes = walkBytes;
        return false;
    }
    // A walk reaching past the known repeat first tries to extend it at the same period. If that
    // fails, clearing m_kept makes meetsKept start again from this candidate.
    if (m_period != 0 && offset + walkBytes > m_repeatTo && !repeatsFrom(offset, m_period, input)) {
        m_period = 0;
        m_kept = -1;
    }
    if (m_period == 0 && !meetsKept(offset, input)) return false;
    // Later offsets are larger, so no walk from before this point can be asked for while the
    // period holds.
    dropBefore(offset - m_period);
    const Walk* before = walkAt(offset - m_period);
    if (before == nullptr) return false;
    moveTo(*before, m_period, boundaries);
    // With a period of 500 the walk at 1200 serves 1700, and stored again there it serves 2200.
    walked(offset, walkBytes, boundaries);
    return true;
}

void RepeatedScanWalks::walked(std::int64_t offset, std::uint32_t walkBytes, std::span<const std::int64_t> boundaries)
{
    if (walkBytes != m_walkBytes || (!m_walks.empty() && offset <= m_walks.back().offset)) {
        forget();
        m_walkBytes = walkBytes;
    }
    // first counts the boundaries dropped as well, so dropping needs no renumbering: with 30
    // dropped and 12 held it is 42, and once 10 more are dropped the walk begins at index 2.
    m_walks.push_back({offset, m_dropped + m_boundaries.size(), boundaries.size()});
    m_boundaries.insert(m_boundaries.end(), boundaries.begin(), boundaries.end());
}

void RepeatedScanWalks::forget()
{
    m_walks.clear();
    m_boundaries.clear();
    m_dropped = 0;
    m_period = 0;
    m_kept = -1;
    m_walksSinceKept = 0;
    m_keepEvery = 1;
    m_quietUntil = 0;
}

const RepeatedScanWalks::Walk* RepeatedScanWalks::walkAt(std::int64_t offset) const
{
    const auto found = std::ranges::lower_bound(m_walks, offset, {}, &Walk::offset);
    return found != m_walks.end() && found->offset == offset ? &*found : nullptr;
}

bool RepeatedScanWalks::repeatsFrom(std::int64_t offset, std::int64_t period, const ScanBuffer& input)
{
    // Hostile bytes cost at most one compare each.
    if (offset < m_quietUntil || period <= 0) return false;
    std::uint32_t held = 0;
    const std::uint8_t* here = input.peek(static_cast<std::uint64_t>(offset), held);
    std::uint32_t beforeHeld = 0;
    const std::uint8_t* before = input.peek(static_cast<std::uint64_t>(offset - period), beforeHeld);
    // The earlier bytes must be held through to the end of the later ones, or the compare would
    // read past them: a period of 500 with 3000 bytes held here needs 3500.
    if (here == nullptr || before == nullptr || beforeHeld < period + held) return false;
    const std::int64_t same = pcmwalk::matchingBytes(before, here, held);
    if (same < m_walkBytes) {
        m_quietUntil = offset + same + 1;
        return false;
    }
    m_repeatTo = offset + same;
    return true;
}

bool RepeatedScanWalks::meetsKept(std::int64_t offset, const ScanBuffer& input)
{
    std::uint32_t held = 0;
    const std::uint8_t* here = input.peek(static_cast<std::uint64_t>(offset), held);
    std::uint64_t key = 0;
    if (here == nullptr || held < sizeof key) return false;
    std::memcpy(&key, here, sizeof key);
    if (m_kept >= 0 && key == m_keptKey && repeatsFrom(offset, offset - m_kept, input)) {
        m_period = offset - m_kept;
        return true;
    }
    // Kept afresh, the walk is compared with those after it: the ones
    // before it are of no more use.
    if (m_kept < 0 || ++m_walksSinceKept >= m_keepEvery) {
        // The walk from this offset is not stored yet; until walked brings it in, walkAt finds
        // nothing there.
        m_kept = offset;
        m_keptKey = key;
        m_walksSinceKept = 0;
        m_keepEvery = std::min(2 * m_keepEvery, kLongestRound);
        dropBefore(offset);
    }
    return false;
}

void RepeatedScanWalks::dropBefore(std::int64_t offset)
{
    while (!m_walks.empty() && m_walks.front().offset < offset) {
        // Boundaries lie in the order of their walks, so the oldest walk's are the first count of
        // them.
        const std::size_t count = m_walks.front().count;
        m_boundaries.erase(m_boundaries.begin(), m_boundaries.begin() + static_cast<std::ptrdiff_t>(count));
        m_dropped += count;
        m_walks.pop_front();
    }
}

void RepeatedScanWalks::moveTo(const Walk& walk, std::int64_t distance, std::vector<std::int64_t>& boundaries) const
{
    const auto first = m_boundaries.begin() + static_cast<std::ptrdiff_t>(walk.first - m_dropped);
    boundaries.resize(walk.count);
    std::transform(first, first + static_cast<std::ptrdiff_t>(walk.count), boundaries.begin(),
        [distance](std::int64_t boundary) { return boundary + distance; });
}
