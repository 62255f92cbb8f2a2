#pragma once
// Chains of links through a table followed side by side, a chain joining
// another where it lands on a position that one passed.

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace pcmwalk {

// A chain of links through a table (each position's entry says how far on
// the next position lies) costs one load per link that waits on the load
// before it: one chain keeps the CPU waiting on memory. Chains started at
// other positions of the same stretch are independent, so several followed
// side by side keep it busy. Where the links from every position lead on
// at random, as the walks through noise do, chains meet within a few links:
// a chain that lands where a later one has already been goes on as that
// one, so each link from there on is followed once, and the first chain
// ends where the last of the chains it joined ends.
class JoinedChains {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // Where the first chain ended: at `position`, the first it did not
    // leave, after `previous` (kNone: it left none); `blocked` when it
    // stopped at a link that could not be followed, else position lies at or
    // past the end of the stretch or, after `jumped` > 0, `jumped` on from
    // where `landed` answered it.
    struct Followed {
        std::uint32_t position = 0;
        std::uint32_t previous = kNone;
        bool blocked = false;
        std::int64_t jumped = 0;
    };

    // Follows the links of `offsets` from `first` on while they start before
    // `end` (at most `positions`, the table's size). An entry from `known`
    // on is worked out by unknown(from, entry): the offset, or 0 when the
    // chain stops there. landed(position) is asked at each position the
    // first chain lands on before it joins another: a count of positions to
    // jump on, or 0.
    template <class Unknown, class Landed>
    Followed follow(const std::uint8_t* offsets, std::uint32_t positions, std::uint32_t known, std::uint32_t first,
        std::uint32_t end, Unknown&& unknown, Landed&& landed)
    {
        const std::uint32_t chains = std::clamp<std::uint32_t>((end - first) / kSpacing, 1, kChains);
        const std::uint32_t spacing = (end - first) / chains;
        Links<Unknown, Landed> links{offsets, marks(positions, chains), known, end, chains, m_tag, unknown, landed};
        m_tag = static_cast<std::uint16_t>(m_tag + chains);
        std::array<Chain, kChains> chain{};
        forEachChain([&]<std::uint32_t C>() {
            chain[C].position = first + C * spacing;
            chain[C].joined = C;
            chain[C].stop = C < chains ? Stop::None : Stop::End;
        });
        // The other chains start once the first has taken a link: in sound
        // its first link is often already one that cannot be followed.
        chain[0].stop = links.template step<0>(chain[0].position, chain[0].previous, chain[0].joined);
        if (chains == kChains && chain[0].stop == Stop::None) followAll(links, chain);
        // The chains still going, until the one the first chain has come to
        // stops (the others' links would be followed for nothing).
        while (chain[comeTo(chain)].stop == Stop::None) {
            forEachChain([&]<std::uint32_t C>() {
                if (chain[C].stop == Stop::None)
                    chain[C].stop = links.template step<C>(chain[C].position, chain[C].previous, chain[C].joined);
            });
        }
        if (chain[0].stop == Stop::Jumped) return Followed{chain[0].position, chain[0].previous, false, links.jumped};
        // Each chain ends as the one it joined, from the last chain back.
        forEachChain([&]<std::uint32_t C>() {
            constexpr std::uint32_t c = kChains - 1 - C;
            forEachChain([&]<std::uint32_t D>() {
                if constexpr (D > c) {
                    if (chain[c].stop == Stop::Joined && chain[c].joined == D) chain[c] = chain[D];
                }
            });
        });
        return Followed{chain[0].position, chain[0].previous, chain[0].stop == Stop::Blocked, 0};
    }

private:
    static constexpr std::uint32_t kChains = 4;
    // Chains start at least so many positions apart.
    static constexpr std::uint32_t kSpacing = 256;

    // What ended a chain.
    enum class Stop : std::uint8_t {
        None = 0,
        End = 1,     // its next position lies past the stretch
        Joined = 2,  // it landed where a later chain has been
        Blocked = 4, // its next link cannot be followed
        Jumped = 8,  // the first chain jumped on
    };

    // Where a chain stands, the position before, and the chain it joined.
    struct Chain {
        std::uint32_t position = 0;
        std::uint32_t previous = kNone;
        std::uint32_t joined = 0;
        Stop stop = Stop::None;
    };

    // What the chains of one stretch share.
    template <class Unknown, class Landed>
    struct Links {
        const std::uint8_t* offsets;
        std::uint16_t* marks;
        std::uint32_t known;
        std::uint32_t end;
        std::uint32_t chains;
        std::uint16_t tag;
        Unknown& unknown;
        Landed& landed;
        std::int64_t jumped = 0;

        // One link of chain C from position.
        template <std::uint32_t C>
        [[gnu::always_inline]] inline Stop step(std::uint32_t& position, std::uint32_t& previous, std::uint32_t& joined)
        {
            const std::uint32_t from = position;
            std::uint32_t offset = offsets[from];
            if (offset >= known) [[unlikely]] {
                offset = unknown(from, offset);
                if (offset == 0) return Stop::Blocked;
            }
            marks[from] = static_cast<std::uint16_t>(tag + C);
            previous = from;
            const std::uint32_t to = from + offset;
            position = to;
            if (to >= end) [[unlikely]] return Stop::End;
            // A mark of chain C + 1 or later, of this stretch.
            const auto by = static_cast<std::uint16_t>(marks[to] - tag - (C + 1));
            if (by < chains - (C + 1)) [[unlikely]] {
                joined = by + C + 1;
                return Stop::Joined;
            }
            if constexpr (C == 0) {
                jumped = landed(to);
                if (jumped > 0) [[unlikely]] return Stop::Jumped;
            }
            return Stop::None;
        }
    };

    // All chains a link at a time, their state in registers, until one stops.
    template <class Walk>
    [[gnu::always_inline]] static inline void followAll(Walk& links, std::array<Chain, kChains>& chain)
    {
        static_assert(kChains == 4, "one variable per chain");
        std::uint32_t p0 = chain[0].position, p1 = chain[1].position, p2 = chain[2].position, p3 = chain[3].position;
        std::uint32_t q0 = chain[0].previous, q1 = chain[1].previous, q2 = chain[2].previous, q3 = chain[3].previous;
        std::uint32_t j0 = chain[0].joined, j1 = chain[1].joined, j2 = chain[2].joined, j3 = chain[3].joined;
        Stop s0 = Stop::None, s1 = Stop::None, s2 = Stop::None, s3 = Stop::None;
        do {
            s0 = links.template step<0>(p0, q0, j0);
            s1 = links.template step<1>(p1, q1, j1);
            s2 = links.template step<2>(p2, q2, j2);
            s3 = links.template step<3>(p3, q3, j3);
        } while ((static_cast<unsigned>(s0) | static_cast<unsigned>(s1) | static_cast<unsigned>(s2)
                     | static_cast<unsigned>(s3))
                 == 0);
        chain[0] = Chain{p0, q0, j0, s0};
        chain[1] = Chain{p1, q1, j1, s1};
        chain[2] = Chain{p2, q2, j2, s2};
        chain[3] = Chain{p3, q3, j3, s3};
    }

    // The chain that the first one has joined, through the chains it joined.
    static std::uint32_t comeTo(const std::array<Chain, kChains>& chain)
    {
        std::uint32_t c = 0;
        while (chain[c].stop == Stop::Joined) c = chain[c].joined;
        return c;
    }

    template <class Visit>
    [[gnu::always_inline]] static inline void forEachChain(Visit&& visit)
    {
        [&]<std::uint32_t... C>(std::integer_sequence<std::uint32_t, C...>) {
            (visit.template operator()<C>(), ...);
        }(std::make_integer_sequence<std::uint32_t, kChains>{});
    }

    // Which chain left each position: the marks of one stretch's chains
    // (m_tag on) differ from all earlier ones.
    std::uint16_t* marks(std::uint32_t positions, std::uint32_t chains)
    {
        if (m_marks.size() < positions || m_tag > 0xFFFF - chains) {
            m_marks.assign(std::max<std::size_t>(positions, m_marks.size()), 0);
            m_tag = 1;
        }
        return m_marks.data();
    }

    std::vector<std::uint16_t> m_marks;
    std::uint16_t m_tag = 1;
};

} // namespace pcmwalk
