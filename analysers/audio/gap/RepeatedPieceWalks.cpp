/*
 * Finds for each candidate of a piece an earlier one whose walk covers equal bytes, by pairing the
 * period RepeatFinder reports with a cursor, m_before, that only moves forward, so candidates must
 * be asked for in ascending order.
 */
#include "analysers/audio/gap/RepeatedPieceWalks.h"

#include "analysers/audio/gap/RepeatedBytes.h"

#include <cstring>

RepeatedPieceWalks::RepeatedPieceWalks(std::span<const std::uint8_t> bytes, std::int64_t start,
    std::span<const std::int64_t> candidates, std::size_t walkBytes)
    : m_bytes(bytes)
    , m_start(start)
    , m_candidates(candidates)
    , m_repeats(static_cast<std::int64_t>(walkBytes))
{
}

std::optional<std::size_t> RepeatedPieceWalks::sameWalkAs(std::size_t candidate)
{
    if (candidate >= m_candidates.size()) return std::nullopt;
    const std::int64_t here = at(candidate);
    const std::int64_t period = m_repeats.periodAt(here, keyAt(here), [&](std::int64_t before) {
        return std::optional(repeated_bytes::matchingBytes(m_bytes.data() + before, m_bytes.data() + here,
            static_cast<std::int64_t>(m_bytes.size()) - here));
    });
    if (period == 0) return std::nullopt;
    while (m_before < candidate && at(m_before) < here - period) ++m_before;
    // The cursor may have stepped over the wanted spot: for a candidate at 500 with period 200 it
    // stops at 310 when the candidates are 290 and 310 but not 300, and this one must be walked.
    if (at(m_before) != here - period) return std::nullopt;
    return m_before;
}

std::int64_t RepeatedPieceWalks::at(std::size_t candidate) const
{
    return m_candidates[candidate] - m_start;
}

std::optional<std::uint64_t> RepeatedPieceWalks::keyAt(std::int64_t here) const
{
    std::uint64_t key = 0;
    if (static_cast<std::size_t>(here) + sizeof key > m_bytes.size()) return std::nullopt;
    std::memcpy(&key, m_bytes.data() + here, sizeof key);
    return key;
}
