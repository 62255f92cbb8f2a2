#pragma once
// The candidate search of the analysers whose samples open with a fixed
// first byte: memchr finds that byte, and the analyser's own exact test
// judges each hit, so a scan between candidates runs at memory speed.

#include <algorithm>
#include <cstdint>
#include <cstring>

// Index of the first of `count` window positions where `matches` (window
// pointer, bytes readable there) holds, testing only positions whose byte at
// `lead` equals `first`; `count` when there is none. `matches` must be false
// wherever that byte differs, which is what lets the others be skipped.
template <class Matches>
std::uint32_t searchCandidates(const std::uint8_t* window, std::uint32_t count, std::uint32_t available,
    std::uint32_t lead, std::uint8_t first, Matches matches)
{
    if (count > available) count = available;
    std::uint32_t i = 0;
    while (i < count && available - i > lead) {
        // Positions whose lead byte lies past `available` cannot match.
        const std::uint32_t span = std::min(count - i, available - i - lead);
        const auto* hit = static_cast<const std::uint8_t*>(std::memchr(window + i + lead, first, span));
        if (!hit) return count;
        i = static_cast<std::uint32_t>(hit - window) - lead;
        if (matches(window + i, available - i)) return i;
        ++i;
    }
    return count;
}
