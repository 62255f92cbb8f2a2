#pragma once
// Finds the period of repeated bytes among walks met in increasing order of
// offset.

#include <cstdint>
#include <optional>

// Finds, among walks met in increasing order of offset, those that read the
// bytes one period before them read (a packet written again and again). A
// walk is kept to compare with and taken anew after 1, 2, 4... up to 64
// walks, so a round of up to that many comes back to it; once a walk's
// bytes are the kept one's, the period holds for every walk inside the
// repeated bytes. Bytes a failed compare matched are not compared again,
// so hostile bytes cost at most one compare each.
class RepeatFinder {
public:
    // For walks over `walkBytes` bytes each.
    explicit RepeatFinder(std::int64_t walkBytes = 0) : m_walkBytes(walkBytes) {}

    // The walk from `offset`, its first 8 bytes `key` (none where they are
    // not there): the period when it reads the bytes one period before it
    // read, else 0. `matching(before)` counts the bytes from `offset` on
    // that equal those from `before` on, as far as both are there (none:
    // they cannot be compared).
    template <class Matching>
    std::int64_t periodAt(std::int64_t offset, std::optional<std::uint64_t> key, Matching&& matching);
    // The walk kept to compare with (-1: none).
    std::int64_t kept() const { return m_kept; }
    // Where the bytes of the period last told stop repeating, as far as
    // they were compared (0 without a period).
    std::int64_t repeatsTo() const { return m_period != 0 ? m_repeatTo : 0; }

private:
    // Where the bytes from `offset` stop repeating those from `before`, if
    // they do so over a whole walk.
    template <class Matching>
    std::optional<std::int64_t> repeatEnd(std::int64_t offset, std::int64_t before, Matching& matching);
    void keep(std::int64_t offset, std::uint64_t key);

    static constexpr int kLongestRound = 64;

    std::int64_t m_walkBytes;
    // The bytes up to m_repeatTo are those m_period before them (no repeat: m_period 0).
    std::int64_t m_period = 0;
    std::int64_t m_repeatTo = 0;

    std::int64_t m_kept = -1;
    std::uint64_t m_keptKey = 0;
    int m_sinceKept = 0;
    int m_keepEvery = 1;
    std::int64_t m_quietUntil = 0;
};

template <class Matching>
std::int64_t RepeatFinder::periodAt(std::int64_t offset, std::optional<std::uint64_t> key, Matching&& matching)
{
    if (m_period != 0 && offset + m_walkBytes > m_repeatTo) {
        const std::optional<std::int64_t> end = repeatEnd(offset, offset - m_period, matching);
        // The repeat ended: its kept walk leads nowhere.
        if (!end) m_period = 0, m_kept = -1;
        else m_repeatTo = *end;
    }
    if (m_period != 0 || !key) return m_period;
    if (m_kept >= 0 && *key == m_keptKey) {
        if (const std::optional<std::int64_t> end = repeatEnd(offset, m_kept, matching)) {
            m_period = offset - m_kept;
            m_repeatTo = *end;
            return m_period;
        }
    }
    keep(offset, *key);
    return 0;
}

template <class Matching>
std::optional<std::int64_t> RepeatFinder::repeatEnd(std::int64_t offset, std::int64_t before, Matching& matching)
{
    if (offset < m_quietUntil || before >= offset) return std::nullopt;
    const std::optional<std::int64_t> same = matching(before);
    if (!same) return std::nullopt;
    if (*same < m_walkBytes) {
        m_quietUntil = offset + *same + 1;
        return std::nullopt;
    }
    return offset + *same;
}
