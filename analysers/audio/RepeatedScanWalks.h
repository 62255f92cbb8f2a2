#pragma once
// Over bytes that repeat with a period (a packet written again and again),
// the AAC chunk search meets the same candidates in every period, and the
// walk from each reads the bytes of the walk from the one a period before.
// A walk's boundaries are those a fresh decoder gives for the bytes it
// reads, so that walk's boundaries moved by the period are this one's,
// frames and all: once a candidate's bytes are those of an earlier walk's
// and the bytes from there repeat at that distance, every candidate whose
// walk stays inside the repeated bytes takes the walk a period before it,
// without decoding. (A piece walked ahead does the same: RepeatedPieceWalks.)

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

class ScanBuffer;

class RepeatedScanWalks {
public:
    // The walk from `offset` over `walkBytes` bytes, when the walk a period
    // before read the very same bytes, as the input's window holds them:
    // true, and boundaries become that walk's moved. False when it must be
    // walked. Asked for in increasing order of offset.
    bool movedWalk(std::int64_t offset, std::uint32_t walkBytes, const ScanBuffer& input,
        std::vector<std::int64_t>& boundaries);
    // A walk from `offset` over `walkBytes` bytes (fewer only where the
    // input ends) gave these boundaries.
    void walked(std::int64_t offset, std::uint32_t walkBytes, std::span<const std::int64_t> boundaries);
    // The walks kept were made with another configuration.
    void forget();

private:
    struct Walk {
        std::int64_t offset = 0;
        // Its boundaries: m_boundaries from first - m_dropped, count of them.
        std::size_t first = 0;
        std::size_t count = 0;
    };
    // The walk kept from `offset`, or null.
    const Walk* walkAt(std::int64_t offset) const;
    // Whether the bytes from `offset` repeat those `period` before them
    // over a whole walk; m_repeatTo moves to where the repetition ends.
    bool repeatsFrom(std::int64_t offset, std::int64_t period, const ScanBuffer& input);
    // Whether the candidate's bytes are those of the walk kept to compare with.
    bool meetsKept(std::int64_t offset, const ScanBuffer& input);
    // Drops the walks before `offset`.
    void dropBefore(std::int64_t offset);
    void moveTo(const Walk& walk, std::int64_t distance, std::vector<std::int64_t>& boundaries) const;

    // The most walks between two that are compared.
    static constexpr int kLongestRound = 64;

    std::uint32_t m_walkBytes = 0;
    // The walks from the one kept to compare with (or from a period before
    // the last candidate) on, in order of offset.
    std::deque<Walk> m_walks;
    std::deque<std::int64_t> m_boundaries;
    std::size_t m_dropped = 0;

    // The repeat found: the bytes up to m_repeatTo are those m_period
    // before them (no repeat: m_period 0).
    std::int64_t m_period = 0;
    std::int64_t m_repeatTo = 0;

    // The walk kept to compare with (-1: none) and its first 8 bytes; taken
    // anew after 1, 2, 4... walks, so a round of up to that many comes back
    // to it. No compare before m_quietUntil, past the bytes a failed one matched.
    std::int64_t m_kept = -1;
    std::uint64_t m_keptKey = 0;
    int m_walksSinceKept = 0;
    int m_keepEvery = 1;
    std::int64_t m_quietUntil = 0;
};
