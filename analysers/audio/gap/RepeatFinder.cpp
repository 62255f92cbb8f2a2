/*
 * Spaces out the walks kept for comparison: calls 1, 3, 7 and 15 replace the kept one, and the gap
 * grows to 64.
 */
#include "analysers/audio/gap/RepeatFinder.h"

#include <algorithm>

void RepeatFinder::keep(std::int64_t offset, std::uint64_t key)
{
    if (m_kept >= 0 && ++m_sinceKept < m_keepEvery) return;
    m_kept = offset;
    m_keptKey = key;
    m_sinceKept = 0;
    m_keepEvery = std::min(2 * m_keepEvery, kLongestRound);
}
