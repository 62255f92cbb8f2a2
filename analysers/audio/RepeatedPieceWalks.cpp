/*
 * Tells which candidates of a piece need no walk of their own, since an earlier one reads the same
 * bytes. sameWalkAs first tries the repeat already found, then compares with one kept candidate,
 * which may open a new repeat. Its state only runs forward, so candidates must be asked for in
 * ascending order.
 */
#include "analysers/audio/RepeatedPieceWalks.h"

#include "analysers/audio/PCMRepeatedWalks.h"

#include <algorithm>
#include <cstring>

RepeatedPieceWalks::RepeatedPieceWalks(std::span<const std::uint8_t> bytes, std::int64_t start,
    std::span<const std::int64_t> candidates, std::size_t walkBytes)
    : m_bytes(bytes)
    , m_start(start)
    , m_candidates(candidates)
    , m_walkBytes(walkBytes)
{
}

std::optional<std::size_t> RepeatedPieceWalks::sameWalkAs(std::size_t candidate)
{
    if (candidate >= m_candidates.size()) return std::nullopt;
    if (const std::optional<std::size_t> before = withinRepeat(candidate)) return before;
    return comparedWithKept(candidate);
}

std::size_t RepeatedPieceWalks::at(std::size_t candidate) const
{
    return static_cast<std::size_t>(m_candidates[candidate] - m_start);
}

std::optional<std::size_t> RepeatedPieceWalks::withinRepeat(std::size_t candidate)
{
    const std::size_t here = at(candidate);
    // A walk cut short by the end of the bytes covers fewer of them than
    // the one a period before: only whole walks are alike.
    if (m_period == 0 || here < m_repeatFrom || here + m_walkBytes > m_repeatTo) {
        m_period = 0;
        return std::nullopt;
    }
    while (m_before < candidate && at(m_before) < here - m_period) ++m_before;
    // Without a candidate exactly one period back there is no walk to take over, but the repeat
    // stays open for later candidates.
    if (at(m_before) != here - m_period) return std::nullopt;
    return m_before;
}

std::optional<std::size_t> RepeatedPieceWalks::comparedWithKept(std::size_t candidate)
{
    const std::size_t here = at(candidate);
    if (here + sizeof(std::uint64_t) > m_bytes.size()) return std::nullopt;
    std::uint64_t key = 0;
    std::memcpy(&key, m_bytes.data() + here, sizeof key);
    if (m_kept && key == m_keptKey && here >= m_quietUntil) {
        const std::size_t kept = at(*m_kept);
        const auto same = static_cast<std::size_t>(pcmwalk::matchingBytes(m_bytes.data() + kept,
            m_bytes.data() + here, static_cast<std::int64_t>(m_bytes.size() - here)));
        // With walks of 1000 bytes, kept at 200, here at 700 and 3000 bytes the same, the period
        // is 500 and the repeat runs from 700 to 3700: candidates up to 2700 fit in it.
        if (here + m_walkBytes <= here + same) {
            m_period = here - kept;
            m_repeatFrom = here;
            m_repeatTo = here + same;
            m_before = *m_kept;
            return m_kept;
        }
        // Hostile bytes cost at most one compare each.
        m_quietUntil = here + same + 1;
    }
    // The first keep already doubles m_keepEvery to 2, so the next ones follow after 2, 4, 8 and
    // at most 64 candidates that get this far.
    if (!m_kept || ++m_sinceKept >= m_keepEvery) {
        m_kept = candidate;
        m_keptKey = key;
        m_sinceKept = 0;
        m_keepEvery = std::min(2 * m_keepEvery, kLongestRound);
    }
    return std::nullopt;
}
