// The candidates of a piece walked ahead over a repeated packet: a walk is
// taken from an earlier candidate only where both read the very same bytes
// (never over the byte where the repetition ends, nor for a walk cut short
// by the end of the bytes), and once the packet has come round, every
// candidate whose walk stays inside the repeated bytes is taken so.

#include "analysers/audio/gap/RepeatedPieceWalks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kWalk = 5000;
constexpr std::int64_t kStart = 1'000'000; // where the piece lies in the input
constexpr std::size_t kRandomBefore = 20000;

struct Case {
    const char* name;
    std::size_t period; // 0: random bytes only
    std::vector<std::size_t> offsets; // of the candidates in each period
    std::size_t periods;
    // The pattern runs to the end of the bytes, else random bytes follow it.
    bool toTheEnd;
};

struct Piece {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> candidates;
    std::size_t patternEnd = 0;
};

// Random bytes, then `periods` repeats of a packet of random bytes (plus
// the first `tail` bytes of one more), then random bytes unless the
// pattern ends the piece; candidates at the offsets in every period, and
// every 97th position of the random bytes.
Piece pieceOf(const Case& c, std::size_t tail)
{
    std::mt19937 random(38);
    Piece piece;
    const std::size_t patternBytes = c.period * c.periods + tail;
    piece.patternEnd = kRandomBefore + patternBytes;
    piece.bytes.resize(piece.patternEnd + (c.toTheEnd ? 0 : kRandomBefore));
    for (std::uint8_t& b : piece.bytes) b = static_cast<std::uint8_t>(random());
    for (std::size_t at = kRandomBefore + c.period; c.period != 0 && at < piece.patternEnd; ++at)
        piece.bytes[at] = piece.bytes[at - c.period];
    // The repetition ends right there.
    if (c.period != 0 && !c.toTheEnd)
        piece.bytes[piece.patternEnd] = static_cast<std::uint8_t>(piece.bytes[piece.patternEnd - c.period] ^ 1);
    for (std::size_t at = 0; at < piece.bytes.size(); ++at) {
        const bool inPattern = c.period != 0 && at >= kRandomBefore && at < piece.patternEnd;
        const bool candidate = inPattern
            ? std::ranges::count(c.offsets, (at - kRandomBefore) % c.period) != 0
            : at % 97 == 0;
        if (candidate) piece.candidates.push_back(kStart + static_cast<std::int64_t>(at));
    }
    return piece;
}

TEST(RepeatedPieceWalks, TakesAWalkOnlyFromOneOverTheSameBytes)
{
    const Case cases[] = {
        {"one candidate a period", 188, {17}, 400, false},
        {"several a period, two side by side", 188, {3, 17, 18, 120}, 400, false},
        {"a long period", 4096, {5, 2000}, 100, false},
        {"many a period", 188, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64,
            68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140, 144, 148, 152,
            156, 160, 164, 168, 172, 176, 180, 184}, 400, false},
        {"the pattern to the end of the bytes", 188, {17, 18}, 400, true},
        {"random bytes", 0, {}, 0, false},
    };
    for (const Case& c : cases) {
        // The pattern ends one byte into the walk of the candidate at 18
        // of its last period, right after the walk of the one at 17.
        const std::size_t tail = c.period == 0 ? 0 : 18 + kWalk - 1;
        const Piece piece = pieceOf(c, tail);
        RepeatedPieceWalks repeats(piece.bytes, kStart, piece.candidates, kWalk);
        std::size_t taken = 0;
        std::size_t wanted = 0;
        std::size_t inPattern = 0;
        for (std::size_t i = 0; i < piece.candidates.size(); ++i) {
            const auto at = static_cast<std::size_t>(piece.candidates[i] - kStart);
            const bool whole = at + kWalk <= piece.bytes.size();
            const std::optional<std::size_t> same = repeats.sameWalkAs(i);
            // Once a candidate of the pattern is kept (after at most a round
            // of 64 candidates) and its twin a period on has come.
            inPattern += at >= kRandomBefore ? 1 : 0;
            const bool shouldTake = c.period != 0 && inPattern > 64 + 2 * c.offsets.size() && at + kWalk <= piece.patternEnd;
            wanted += shouldTake ? 1 : 0;
            if (!same) {
                EXPECT_FALSE(shouldTake) << c.name << ": not taken at " << at;
                continue;
            }
            ++taken;
            ASSERT_LT(*same, i) << c.name;
            const auto before = static_cast<std::size_t>(piece.candidates[*same] - kStart);
            ASSERT_TRUE(whole) << c.name << ": a walk cut short at " << at;
            EXPECT_TRUE(std::equal(piece.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                piece.bytes.begin() + static_cast<std::ptrdiff_t>(at + kWalk),
                piece.bytes.begin() + static_cast<std::ptrdiff_t>(before)))
                << c.name << ": other bytes at " << at << " than at " << before;
        }
        EXPECT_GE(taken, wanted) << c.name;
        if (c.period != 0) EXPECT_GT(wanted, 100u) << c.name;
        else EXPECT_EQ(taken, 0u) << c.name;
    }
}

} // namespace
