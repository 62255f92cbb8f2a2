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

// A candidate search that depends on the input bytes alone, remembered: the
// scan asks again after every analyse() of any analyser, and without memory a
// search would cover the same stretch up to its next hit each time. The input
// never changes, so a stretch once searched keeps its answer.
class RememberedSearch {
public:
    // As nextCandidate: `search` (window, count, available) answers for the
    // positions it is given; a position is decided once `matchBytes` bytes
    // are readable there.
    template <class Search>
    std::uint32_t find(std::int64_t offset, const std::uint8_t* window, std::uint32_t count, std::uint32_t available,
        std::uint32_t matchBytes, Search search)
    {
        std::uint32_t skip = 0;
        std::int64_t from = offset;
        if (m_from <= offset && offset <= m_to) {
            if (m_found >= offset) return static_cast<std::uint32_t>(std::min<std::int64_t>(m_found - offset, count));
            if (m_found < 0) {
                if (m_to - offset >= count) return count;
                skip = static_cast<std::uint32_t>(m_to - offset);
                from = m_from;
            }
        }
        const std::uint32_t left = count - skip;
        const std::uint32_t readable = available - skip;
        const std::uint32_t at = search(window + skip, left, readable);
        const std::int64_t start = offset + skip;
        m_from = from;
        if (at < left) {
            m_found = start + at;
            m_to = m_found + 1;
            return skip + at;
        }
        m_found = -1;
        m_to = start + (readable < matchBytes ? 0 : std::min(left, readable - matchBytes + 1));
        return count;
    }

private:
    // [m_from, m_to) searched; m_found its first hit (the last position of
    // the stretch), or -1 for none.
    std::int64_t m_from = 0;
    std::int64_t m_to = 0;
    std::int64_t m_found = -1;
};
