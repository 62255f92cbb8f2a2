// Candidates over repeated bytes settled a stretch at a time: only where
// every position since a walk of no frame was settled by its bytes, only up
// to where a walk from each position would still read the bytes of the one
// a period before it, and never over bytes that do not repeat.

#include "analysers/audio/aac/AacRepeatedWalks.h"
#include "core/file_buffer.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr std::int64_t kReach = 5004;
constexpr std::int64_t kPeriod = 188;
// Random bytes, then a packet of them repeated, then random bytes again.
constexpr std::int64_t kPatternStart = 20000;
constexpr std::int64_t kPatternEnd = kPatternStart + 160 * kPeriod;
constexpr std::int64_t kSize = kPatternEnd + 20000;

std::vector<std::uint8_t> input()
{
    std::mt19937 random(38);
    std::vector<std::uint8_t> bytes(kSize);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    for (std::int64_t at = kPatternStart + kPeriod; at < kPatternEnd; ++at) bytes[at] = bytes[at - kPeriod];
    return bytes;
}

bool readsAsAPeriodBefore(const std::vector<std::uint8_t>& bytes, std::int64_t position)
{
    return std::equal(bytes.begin() + position, bytes.begin() + position + kReach,
        bytes.begin() + position - kPeriod);
}

TEST(AacRepeatedWalks, SettlesOnlyPositionsThatReadTheBytesOfOneAPeriodBefore)
{
    const std::vector<std::uint8_t> bytes = input();
    ScratchDirectory dir;
    ScanBuffer buffer(dir.write("input.bin", bytes), 0x100000);
    ASSERT_NE(buffer.get(0, static_cast<std::uint32_t>(kSize)), nullptr);
    ASSERT_EQ(buffer.available(), kSize);

    const std::int64_t a = kPatternStart + 10;
    const std::int64_t b = kPatternStart + 50;
    struct Case {
        const char* name;
        // The calls before the walk at `last`.
        std::function<void(AacRepeatedWalks&)> before;
        std::int64_t last;
        bool settlesMore;
    };
    const Case cases[] = {
        {"a period on, every position between settled",
            [&](AacRepeatedWalks& walks) {
                walks.walkedNoFrame(a, buffer);
                walks.settledByBytes(a + 1, a + kPeriod);
            },
            a + kPeriod, true},
        {"two walks a period, the first met again",
            [&](AacRepeatedWalks& walks) {
                walks.walkedNoFrame(a, buffer);
                walks.settledByBytes(a + 1, b);
                walks.walkedNoFrame(b, buffer);
                walks.settledByBytes(b + 1, a + kPeriod);
            },
            a + kPeriod, true},
        {"a position between not settled by its bytes",
            [&](AacRepeatedWalks& walks) {
                walks.walkedNoFrame(a, buffer);
                walks.settledByBytes(a + 2, a + kPeriod);
            },
            a + kPeriod, false},
        {"a walk of frames between",
            [&](AacRepeatedWalks& walks) {
                walks.walkedNoFrame(a, buffer);
                walks.settledByBytes(a + 1, b);
                walks.forget();
                walks.settledByBytes(b, a + kPeriod);
            },
            a + kPeriod, false},
        {"random bytes",
            [&](AacRepeatedWalks& walks) {
                walks.walkedNoFrame(100, buffer);
                walks.settledByBytes(101, 100 + kPeriod);
            },
            100 + kPeriod, false},
        {"the reach of the walk past the pattern",
            [&](AacRepeatedWalks& walks) {
                walks.walkedNoFrame(kPatternEnd - kReach - kPeriod + 1, buffer);
                walks.settledByBytes(kPatternEnd - kReach - kPeriod + 2, kPatternEnd - kReach + 1);
            },
            kPatternEnd - kReach + 1, false},
        {"the reach of the walk past the input",
            [&](AacRepeatedWalks& walks) {
                walks.walkedNoFrame(kSize - kReach - kPeriod, buffer);
                walks.settledByBytes(kSize - kReach - kPeriod + 1, kSize - kReach + 1);
            },
            kSize - kReach + 1, false},
    };
    for (const Case& c : cases) {
        AacRepeatedWalks walks(kReach);
        c.before(walks);
        const std::int64_t end = walks.walkedNoFrame(c.last, buffer);
        if (!c.settlesMore) {
            EXPECT_EQ(end, c.last + 1) << c.name;
            continue;
        }
        ASSERT_GT(end, c.last + 1) << c.name;
        // Every position it settles reads what the one a period before read,
        // and the first one after them does not.
        for (const std::int64_t settled : {c.last + 1, (c.last + end) / 2, end - 1})
            EXPECT_TRUE(readsAsAPeriodBefore(bytes, settled)) << c.name << " at " << settled;
        EXPECT_FALSE(readsAsAPeriodBefore(bytes, end)) << c.name;
    }
}

} // namespace
