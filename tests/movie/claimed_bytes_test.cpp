// The claimed input bytes: touching ranges merge, queries answer from the
// ranges around an offset, and a released stretch splits its range.

#include "movie/ClaimedBytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Turns start and end into the start and length that claim() takes, and keeps the order given, so
// a test decides in which order ranges arrive.
ClaimedBytes claimedOf(const std::vector<ClaimedBytes::Range>& ranges)
{
    ClaimedBytes claimed;
    for (const ClaimedBytes::Range& range : ranges) claimed.claim(range.start, range.end - range.start);
    return claimed;
}

}  // namespace

TEST(ClaimedBytes, TouchingRangesMergeAndGapsStay)
{
    // Claimed out of order, as analysers hand samples over.
    const ClaimedBytes claimed = claimedOf({{100, 200}, {300, 400}, {200, 250}, {50, 100}, {0, 0}});
    // 50-100, 100-200 and 200-250 become 50-250, and 300-400 stays apart. The empty range at 0
    // adds nothing.
    EXPECT_EQ(claimed.rangeCount(), 2u);
    struct Case {
        std::uint64_t offset;
        bool holds;
        std::uint64_t upTo;     // claimedUpTo
        std::uint64_t nextEnd;  // firstEndingAfter(offset).end
        std::uint64_t freeOf100;
    };
    // Offsets sit on both sides of each boundary, as ends are exclusive: 249 is held and 250 is
    // not. At 250, claimedUpTo already gives 250, and 50 bytes are free before 300. Past the last
    // range no end follows, so the answer is none and the whole 100 asked for is free.
    for (const Case& c : std::vector<Case>{{0, false, 0, 250, 50},
                                           {49, false, 0, 250, 1},
                                           {50, true, 0, 250, 0},
                                           {249, true, 0, 250, 0},
                                           {250, false, 250, 400, 50},
                                           {299, false, 250, 400, 1},
                                           {399, true, 250, 400, 0},
                                           {400, false, 400, ClaimedBytes::none, 100}}) {
        EXPECT_EQ(claimed.holds(c.offset), c.holds) << c.offset;
        EXPECT_EQ(claimed.claimedUpTo(c.offset), c.upTo) << c.offset;
        EXPECT_EQ(claimed.firstEndingAfter(c.offset).end, c.nextEnd) << c.offset;
        EXPECT_EQ(claimed.freeRun(c.offset, 100), c.freeOf100) << c.offset;
    }
}

TEST(ClaimedBytes, ReleaseSplitsARangeAndSizesNearTheTopAreClamped)
{
    ClaimedBytes claimed = claimedOf({{100, 500}});
    // Cuts the middle out of 100-500, leaving 100-200 and 300-500.
    claimed.release(200, 100);
    EXPECT_EQ(claimed.rangeCount(), 2u);
    EXPECT_TRUE(claimed.holds(199));
    EXPECT_FALSE(claimed.holds(200));
    EXPECT_FALSE(claimed.holds(299));
    EXPECT_TRUE(claimed.holds(300));
    // A release may span several ranges and the gaps between them.
    claimed.release(0, 1000);
    EXPECT_EQ(claimed.rangeCount(), 0u);

    // Starting 10 below none, 100 bytes would run past it. The range must stop there rather than
    // wrap round to low offsets, which would leave none - 1 unclaimed.
    claimed.claim(ClaimedBytes::none - 10, 100);
    EXPECT_TRUE(claimed.holds(ClaimedBytes::none - 1));
    EXPECT_EQ(claimed.freeRun(ClaimedBytes::none - 20, 100), 10u);
}
