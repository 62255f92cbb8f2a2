#pragma once
// Over bytes that repeat with a period (a packet written again and again),
// the candidates of a piece walked ahead come back in every period, and the
// walk from each reads the bytes of the walk from the one a period before.
// A walk's boundaries are those a fresh decoder gives for the bytes it
// reads, so that walk's boundaries moved by the period are this one's: once
// a candidate's bytes are those of an earlier one and the bytes from there
// repeat at that distance, every candidate whose walk stays inside the
// repeated bytes takes them so, without decoding.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class RepeatedPieceWalks {
public:
    // A piece's `bytes` from `start` on, its `candidates` (ascending, each
    // inside the bytes), and the bytes a walk covers from each: `walkBytes`,
    // or fewer where the bytes end first.
    RepeatedPieceWalks(std::span<const std::uint8_t> bytes, std::int64_t start,
        std::span<const std::int64_t> candidates, std::size_t walkBytes);

    // Asked for each candidate in turn, from the first: an earlier candidate
    // whose walk reads the very bytes this one's reads, or none (it must be
    // walked).
    std::optional<std::size_t> sameWalkAs(std::size_t candidate);

private:
    std::size_t at(std::size_t candidate) const;
    // The walk from `candidate` reads what the one a period before read.
    std::optional<std::size_t> withinRepeat(std::size_t candidate);
    // Compares the candidate's bytes with the kept one's; keeps it in turn.
    std::optional<std::size_t> comparedWithKept(std::size_t candidate);

    // The most candidates between two that are compared.
    static constexpr std::size_t kLongestRound = 64;

    const std::span<const std::uint8_t> m_bytes;
    const std::int64_t m_start;
    const std::span<const std::int64_t> m_candidates;
    const std::size_t m_walkBytes;

    // The repeat found: the bytes [m_repeatFrom, m_repeatTo) are those a
    // period before them (no repeat: m_period 0); m_before runs along, the
    // candidate a period before the one asked for.
    std::size_t m_period = 0;
    std::size_t m_repeatFrom = 0;
    std::size_t m_repeatTo = 0;
    std::size_t m_before = 0;

    // A candidate kept to compare with, and its first 8 bytes; taken anew
    // after 1, 2, 4... candidates, so a round of up to that many comes back
    // to it. No compare before m_quietUntil, past the bytes a failed one matched.
    std::optional<std::size_t> m_kept;
    std::uint64_t m_keptKey = 0;
    std::size_t m_sinceKept = 0;
    std::size_t m_keepEvery = 1;
    std::size_t m_quietUntil = 0;
};
