/*
 * Sorts a group's counts to find their spacing, settles which spacing to use, and turns each count
 * into a delay in frames. A step of 0 means that no spacing was found; stepToUse then answers with
 * the known step, or 1.
 */
#include "core/order_counts.h"

#include <algorithm>

namespace order_counts {

std::int64_t stepOf(std::span<const std::int64_t> counts)
{
    std::vector<std::int64_t> shown(counts.begin(), counts.end());
    std::sort(shown.begin(), shown.end());
    std::int64_t step = 0;
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const std::int64_t difference = shown[i] - shown[i - 1];
        if (difference > 0 && (step == 0 || difference < step)) step = difference;
    }
    return step;
}

std::int64_t stepToUse(std::int64_t groupStep, std::int64_t knownStep)
{
    if (knownStep > 0 && (groupStep == 0 || groupStep % knownStep == 0)) return knownStep;
    return groupStep > 0 ? groupStep : 1;
}

std::vector<std::int64_t> framesShownLater(std::span<const std::int64_t> counts, std::int64_t step)
{
    std::vector<std::int64_t> frames(counts.size(), 0);
    if (counts.empty() || step <= 0) return frames;
    // Counts 0, 4, 2 with step 2 stand at places 0, 2, 1; less their indexes 0, 1, 2 this gives 0,
    // 1, -1.
    const std::int64_t smallest = *std::min_element(counts.begin(), counts.end());
    for (std::size_t i = 0; i < counts.size(); ++i)
        frames[i] = (counts[i] - smallest) / step - static_cast<std::int64_t>(i);
    return frames;
}

} // namespace order_counts
