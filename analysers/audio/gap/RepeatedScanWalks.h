#pragma once
// The scan's walks over repeated bytes: a walk's boundaries taken, moved by
// the period, from the walk a period before.

#include "analysers/audio/gap/RepeatFinder.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

class ScanBuffer;

// Over bytes that repeat with a period (a packet written again and again),
// the AAC chunk search meets the same candidates in every period, and the
// walk from each reads the bytes of the walk from the one a period before.
// A walk's boundaries are those a fresh decoder gives for the bytes it
// reads, so that walk's boundaries moved by the period are this one's,
// frames and all: once a candidate's bytes are those of an earlier walk's
// and the bytes from there repeat at that distance, every candidate whose
// walk stays inside the repeated bytes takes the walk a period before it,
// without decoding. (A piece walked ahead does the same: RepeatedPieceWalks;
// both find the repeat with RepeatFinder.)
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
    // Forgets all, for walks over `walkBytes` bytes from now on.
    void startOver(std::uint32_t walkBytes);
    // The walk kept from `offset`, or null.
    const Walk* walkAt(std::int64_t offset) const;
    static std::optional<std::uint64_t> keyAt(std::int64_t offset, const ScanBuffer& input);
    // How many bytes from `offset` on, as far as the input's window holds
    // them and at most `most`, equal those from `before` on (none: it holds
    // not all of them).
    static std::optional<std::int64_t> matchingBytes(std::int64_t offset, std::int64_t before, std::int64_t most,
        const ScanBuffer& input);
    // Drops the walks before `offset`.
    void dropBefore(std::int64_t offset);
    void moveTo(const Walk& walk, std::int64_t distance, std::vector<std::int64_t>& boundaries) const;

    // A repeat is proven this far past a walk at a time, not to the
    // window's end: the scan often passes over the rest of a repeat
    // without asking for another walk there.
    static constexpr std::int64_t kProvenPastWalk = 0x10000;

    std::uint32_t m_walkBytes = 0;
    // The walks from the one kept to compare with (or from a period before
    // the last candidate) on, in order of offset.
    std::deque<Walk> m_walks;
    std::deque<std::int64_t> m_boundaries;
    std::size_t m_dropped = 0;
    RepeatFinder m_repeats;
};
