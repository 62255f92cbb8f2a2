// Finding a repeat among walks: a period is told only for a walk whose bytes
// are those one period before it over the whole walk, every walk of a packet
// repeated again and again gets it once a round has come back to the kept
// one, and hostile bytes whose heads all look alike cost at most one compare
// of each byte.

#include "analysers/audio/gap/RepeatFinder.h"
#include "analysers/audio/gap/RepeatedBytes.h"
#include "support/noise_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr std::int64_t kWalk = 1000;

struct Meeting {
    std::int64_t period = 0;
    std::int64_t bytesCompared = 0;
};

// Meets a walk at every `step`-th position of `bytes` in turn.
std::vector<Meeting> meetAll(const std::vector<std::uint8_t>& bytes, std::int64_t step)
{
    RepeatFinder finder(kWalk);
    std::vector<Meeting> meetings;
    const auto size = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t at = 0; at + 8 <= size; at += step) {
        Meeting meeting;
        std::uint64_t key = 0;
        std::memcpy(&key, bytes.data() + at, sizeof key);
        meeting.period = finder.periodAt(at, key, [&](std::int64_t before) {
            const std::int64_t same =
                repeated_bytes::matchingBytes(bytes.data() + before, bytes.data() + at, size - at);
            meeting.bytesCompared += same + 1;
            return std::optional(same);
        });
        meetings.push_back(meeting);
    }
    return meetings;
}

TEST(RepeatFinder, ToldPeriodsReadTheBytesOnePeriodBefore)
{
    struct Case {
        const char* name;
        std::int64_t period;
        std::int64_t step; // between walks; at most 64 a period
    };
    const Case cases[] = {
        {"a walk a period", 188, 188},
        {"several walks a period", 188, 47},
        {"as many walks a period as a round holds", 188, 4},
        {"a long period", 4096, 512},
    };
    for (const Case& c : cases) {
        // The repetition ends one byte into the last walks' reach.
        const auto repeatEnd = static_cast<std::size_t>(500 * c.period);
        std::vector<std::uint8_t> bytes = repeated(randomBytes(static_cast<std::size_t>(c.period), 5), repeatEnd);
        const std::vector<std::uint8_t> after = randomBytes(3 * kWalk, 6);
        bytes.insert(bytes.end(), after.begin(), after.end());
        const std::vector<Meeting> meetings = meetAll(bytes, c.step);
        const std::int64_t round = 2 * 64 * c.step + 2 * c.period;
        for (std::size_t i = 0; i < meetings.size(); ++i) {
            const std::int64_t at = static_cast<std::int64_t>(i) * c.step;
            const bool whole = at + kWalk <= static_cast<std::int64_t>(repeatEnd);
            if (meetings[i].period == 0) {
                EXPECT_FALSE(whole && at >= round) << c.name << ": no period at " << at;
                continue;
            }
            ASSERT_TRUE(whole) << c.name << ": a period past the repeat at " << at;
            EXPECT_EQ(meetings[i].period % c.period, 0) << c.name << " at " << at;
        }
    }
}

TEST(RepeatFinder, ComparesHostileBytesAtMostOnceEach)
{
    // Every walk's first 8 bytes alike, the bytes after them never a whole
    // walk alike: the compares would cost a walk's bytes each.
    std::vector<std::uint8_t> bytes = randomBytes(400'000, 7);
    for (std::size_t at = 0; at + kWalk / 2 < bytes.size(); at += kWalk / 2)
        std::memset(bytes.data() + at, 0x21, kWalk / 2 - 8);
    std::int64_t compared = 0;
    for (const Meeting& meeting : meetAll(bytes, 1)) {
        EXPECT_EQ(meeting.period, 0);
        compared += meeting.bytesCompared;
    }
    EXPECT_LE(compared, 2 * static_cast<std::int64_t>(bytes.size()));
}

} // namespace
