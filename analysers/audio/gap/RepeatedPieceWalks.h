#pragma once
// The walks of a piece over repeated bytes: a walk's boundaries taken, moved
// by the period, from the walk a period before.

#include "analysers/audio/gap/RepeatFinder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Over bytes that repeat with a period (a packet written again and again),
// the candidates of a piece walked ahead come back in every period, and the
// walk from each reads the bytes of the walk from the one a period before.
// A walk's boundaries are those a fresh decoder gives for the bytes it
// reads, so that walk's boundaries moved by the period are this one's: once
// a candidate's bytes are those of an earlier one and the bytes from there
// repeat at that distance, every candidate whose walk stays inside the
// repeated bytes takes them so, without decoding.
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
    std::int64_t at(std::size_t candidate) const;
    // The first 8 bytes from `here`, if there.
    std::optional<std::uint64_t> keyAt(std::int64_t here) const;

    const std::span<const std::uint8_t> m_bytes;
    const std::int64_t m_start;
    const std::span<const std::int64_t> m_candidates;
    // Offsets into m_bytes; a walk cut short by their end covers fewer of
    // them than the one a period before, so only whole walks are alike.
    RepeatFinder m_repeats;
    // Runs along: the candidate a period before the one asked for.
    std::size_t m_before = 0;
};
