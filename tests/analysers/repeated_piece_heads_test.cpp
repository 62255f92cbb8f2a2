// The candidates of a piece over a repeated packet: those taken from a
// period before are exactly those the search finds position by position,
// also where the repetition ends in the middle of the piece or a head is cut
// short by the end of the bytes, and once the packet has come round the
// search is asked for few positions.

#include "analysers/audio/gap/RepeatedPieceHeads.h"
#include "support/noise_bytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t kHead = 64;
constexpr std::int64_t kStart = 1'000'000; // where the piece lies in the input

// A candidate whose head (up to kHead bytes, fewer at the end of the bytes)
// sums to a multiple of `every`: every byte of the head decides.
struct HeadRule {
    const std::vector<std::uint8_t>& bytes;
    std::size_t every;
    bool admits(std::size_t at) const
    {
        unsigned sum = 0;
        for (std::size_t k = at; k < bytes.size() && k < at + kHead; ++k) sum = sum * 31 + bytes[k];
        return sum % every == 0;
    }
};

struct Found {
    std::vector<std::int64_t> candidates;
    std::size_t searched = 0; // positions the search looked at
};

Found findWithRepeats(const std::vector<std::uint8_t>& bytes, std::size_t positions, const HeadRule& rule)
{
    Found found;
    const auto search = [&](std::size_t from) {
        for (std::size_t at = from; at < positions; ++at) {
            ++found.searched;
            if (rule.admits(at)) return at;
        }
        return positions;
    };
    repeated_heads::findCandidates(bytes, kStart, positions, kHead, search, found.candidates);
    return found;
}

std::vector<std::int64_t> everyCandidate(std::size_t positions, const HeadRule& rule)
{
    std::vector<std::int64_t> candidates;
    for (std::size_t at = 0; at < positions; ++at)
        if (rule.admits(at)) candidates.push_back(kStart + static_cast<std::int64_t>(at));
    return candidates;
}

TEST(RepeatedPieceHeads, TakesTheCandidatesTheSearchWouldFind)
{
    struct Case {
        const char* name;
        std::size_t period; // 0: random bytes only
        std::size_t every; // about one candidate in this many positions
        // A byte of the repetition changed this far into it (0: none).
        std::size_t changedAt;
        // Positions up to the end of the bytes: the last heads are cut short.
        bool toTheEnd;
    };
    const Case cases[] = {
        {"a few a period", 188, 47, 0, false},
        {"many a period", 188, 5, 0, false},
        {"a long period", 4096, 100, 0, false},
        {"a byte changed halfway", 188, 20, 30000, false},
        {"a byte changed right after the first proof", 188, 20, 1000, false},
        {"heads cut short by the end of the bytes", 188, 20, 0, true},
        {"random bytes", 0, 20, 0, false},
    };
    constexpr std::size_t kRandomBefore = 3000;
    constexpr std::size_t kPositions = 0x10000;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = randomBytes(kPositions + 5000, 38);
        for (std::size_t at = kRandomBefore + c.period; c.period != 0 && at < bytes.size(); ++at)
            bytes[at] = bytes[at - c.period];
        if (c.changedAt != 0) bytes[kRandomBefore + c.changedAt] ^= 1;
        const std::size_t positions = c.toTheEnd ? bytes.size() : kPositions;
        const HeadRule rule {bytes, c.every};
        const Found found = findWithRepeats(bytes, positions, rule);
        ASSERT_EQ(found.candidates, everyCandidate(positions, rule)) << c.name;
        ASSERT_GT(found.candidates.size(), 100u) << c.name;
        // The skip is taken over a repetition, not over noise.
        if (c.period != 0)
            EXPECT_LT(found.searched, positions / 4) << c.name;
        else
            EXPECT_EQ(found.searched, positions) << c.name;
    }
}

} // namespace
