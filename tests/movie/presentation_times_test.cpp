// No two pictures of a clip are shown at one time: a player would drop one.

#include "movie/PresentationTimes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<Sample> pictures(const std::vector<std::int32_t>& offsets)
{
    std::vector<Sample> samples;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // Sample stores the offset unsigned, so -10 goes in as 4294967286 and offsetsOf casts it
        // back.
        samples.emplace_back(100 * i, 10, Sample::Video, static_cast<std::uint32_t>(offsets[i]));
        // Sound between the pictures takes no place among them.
        samples.emplace_back(100 * i + 10, 10, Sample::Audio, 0);
    }
    return samples;
}

std::vector<std::int32_t> offsetsOf(const std::vector<Sample>& samples)
{
    std::vector<std::int32_t> offsets;
    for (const Sample& sample : samples)
        if (sample.isVideo()) offsets.push_back(static_cast<std::int32_t>(sample.compofs));
    return offsets;
}

TEST(PresentationTimes, SharedTimesAreSpreadInTheirOrder)
{
    // Picture i is decoded at 10 * i and shown at that time plus its offset. In the third case {0,
    // 0, -20, -10, -30} gives the times 0, 10, 0, 20, 10, so 4 pictures share a time. Spread by
    // time, with ties kept in decoding order, they land on 0, 20, 10, 40, 30, hence {0, 10, -10,
    // 10, -10}.
    const struct {
        const char* what;
        std::vector<std::int32_t> offsets; // in frames of 10
        std::size_t shared;
        std::vector<std::int32_t> spread;
    } cases[] = {
        {"each its own time", {0, 10, -10, 10, -10}, 0, {0, 10, -10, 10, -10}},
        {"a hole stays where nothing collides", {0, 30, -10}, 0, {0, 30, -10}},
        {"order counts read at twice their step", {0, 0, -20, -10, -30}, 4, {0, 10, -10, 10, -10}},
        {"a group that runs into the next", {0, 20, 0, -10}, 2, {0, 20, -10, -10}},
        {"all at one time", {0, -10, -20}, 3, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<Sample> samples = pictures(c.offsets);
        EXPECT_EQ(spreadSharedTimes(samples, 10), c.shared) << c.what;
        EXPECT_EQ(offsetsOf(samples), c.spread) << c.what;
    }
}

} // namespace
