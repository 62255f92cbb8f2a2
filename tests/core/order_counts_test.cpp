// Composition offsets from picture order counts whatever step the encoder
// takes: x264's two a frame, Apple's one, and groups with pictures lost.

#include "core/order_counts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(OrderCounts, FramesFollowTheStepTheCountsShow)
{
    const struct {
        const char* what;
        std::vector<std::int64_t> counts; // in decoding order
        // 0 stands for no known step.
        std::int64_t knownStep;
        std::int64_t step;
        // Place in display order, (count - lowest) / step, less the place in decoding order: {4,
        // 0, 2} with step 2 is shown at 2, 0, 1, and less 0, 1, 2 that gives 2, -1, -1.
        std::vector<std::int64_t> frames;
    } cases[] = {
        {"x264: two a frame", {0, 4, 2, 8, 6}, 0, 2, {0, 1, -1, 1, -1}},
        {"Apple: one a frame, as x264's", {0, 2, 1, 4, 3}, 0, 1, {0, 1, -1, 1, -1}},
        {"pyramid", {0, 8, 4, 2, 6}, 0, 2, {0, 3, 0, -2, -1}},
        {"a bottom field first frame counts -1", {-1, 5, 1, 3}, 0, 2, {0, 2, -1, -1}},
        {"no B pictures", {0, 2, 4, 6}, 0, 2, {0, 0, 0, 0}},
        {"a group cut after its P picture keeps the hole of its B pictures", {0, 8}, 2, 2, {0, 3}},
        {"without a known step the hole closes", {0, 8}, 0, 8, {0, 0}},
        {"counts finer than the known step win", {0, 2, 1}, 2, 1, {0, 1, -1}},
        {"leading pictures below the first", {4, 0, 2}, 0, 2, {2, -1, -1}},
        {"one picture", {6}, 0, 1, {0}},
    };
    for (const auto& c : cases) {
        // The finer step wins: {0, 8} alone gives 8, but a known 2 replaces it. One picture gives
        // 0, and with nothing known the step falls back to 1.
        const std::int64_t step = order_counts::stepToUse(order_counts::stepOf(c.counts), c.knownStep);
        EXPECT_EQ(step, c.step) << c.what;
        EXPECT_EQ(order_counts::framesShownLater(c.counts, step), c.frames) << c.what;
    }
}

TEST(OrderCounts, StepIsTheSmallestDifferenceBetweenNeighboursShown)
{
    EXPECT_EQ(order_counts::stepOf(std::vector<std::int64_t>{}), 0);
    // Equal counts leave no difference to measure, so the result is 0, as for an empty list.
    EXPECT_EQ(order_counts::stepOf(std::vector<std::int64_t>{3, 3}), 0);
    // Neighbours are those in display order, not as listed: sorted, the counts are 0, 3, 6, 9.
    EXPECT_EQ(order_counts::stepOf(std::vector<std::int64_t>{0, 6, 3, 9}), 3);
    // Extremes of 32-bit counts do not overflow.
    EXPECT_EQ(order_counts::stepOf(std::vector<std::int64_t>{INT32_MIN, INT32_MAX}), 0xFFFFFFFFll);
}

} // namespace
