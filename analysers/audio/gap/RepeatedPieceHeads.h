#pragma once
// The candidates of a piece over repeated bytes: taken as those a period
// before them, without searching.

#include "analysers/audio/gap/RepeatedBytes.h"
#include "analysers/audio/gap/RepeatFinder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

// Over bytes that repeat with a period (a packet written again and again),
// the positions a piece's head search admits come back in every period. A
// head's verdict is read from its own bytes alone (at most `headBytes`), so
// once a candidate's bytes are those of one a period before and the bytes
// from there repeat at that distance, every position whose head stays
// inside the repeated bytes is a candidate exactly when the one a period
// before it is: they are taken so, without searching.
namespace repeated_heads {

// Appends to `found` the candidates among the first `positions` positions
// of `bytes`, which lie from `start` on in the input: those `search(from)`
// finds (the index of the first candidate from index `from` on, or
// `positions` when there is none), or that a repeat settles as a period
// before. Every head lies within `bytes`, of which it reads at most
// `headBytes`.
template <class Search>
void findCandidates(std::span<const std::uint8_t> bytes, std::int64_t start, std::size_t positions,
    std::size_t headBytes, Search search, std::vector<std::int64_t>& found)
{
    const auto size = static_cast<std::int64_t>(bytes.size());
    RepeatFinder repeats(static_cast<std::int64_t>(headBytes));
    const std::size_t firstFound = found.size();
    std::size_t from = 0;
    while (from < positions) {
        const std::size_t at = search(from);
        if (at >= positions) return;
        found.push_back(start + static_cast<std::int64_t>(at));
        from = at + 1;
        const auto here = static_cast<std::int64_t>(at);
        std::uint64_t key = 0;
        if (here + static_cast<std::int64_t>(sizeof key) > size) continue;
        std::memcpy(&key, bytes.data() + at, sizeof key);
        const std::int64_t period = repeats.periodAt(here, key, [&](std::int64_t before) {
            return std::optional(repeated_bytes::matchingBytes(bytes.data() + before, bytes.data() + at, size - here));
        });
        if (period == 0) continue;
        // Each head wholly inside the repeated bytes, from this one on.
        const std::int64_t settledEnd = std::min<std::int64_t>(static_cast<std::int64_t>(positions),
            repeats.repeatsTo() - static_cast<std::int64_t>(headBytes) + 1);
        if (settledEnd <= here + 1) continue;
        // The candidates of the period before this one's, and then of
        // those taken, moved a period on: every position between two of
        // them is none, as the one a period before.
        auto earlier = static_cast<std::size_t>(
            std::upper_bound(found.begin() + static_cast<std::ptrdiff_t>(firstFound), found.end(),
                start + here - period)
            - found.begin());
        while (found[earlier] + period < start + settledEnd) {
            found.push_back(found[earlier] + period);
            ++earlier;
        }
        from = static_cast<std::size_t>(settledEnd);
    }
}

}
