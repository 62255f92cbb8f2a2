#pragma once
// Pictures shown in another order than they are decoded (H.264 and H.265
// picture order counts): how many frames each is shown after it is decoded.
// Encoders step the count by two a frame (x264) or by one (Apple's), and a
// picture lost to damage leaves a hole, so the step is read from the counts.

#include <cstdint>
#include <span>
#include <vector>

namespace order_counts {

// The step of a group's counts (from a picture that starts them again up to
// the next): the smallest difference between neighbours in output order;
// 0 with fewer than two distinct counts.
std::int64_t stepOf(std::span<const std::int64_t> counts);

// The step to time a group by: a step known beforehand (the reference's)
// where the group's own is a multiple of it (pictures lost between), else
// the group's own, since any other would show two pictures at one time.
std::int64_t stepToUse(std::int64_t groupStep, std::int64_t knownStep);

// For each picture of a group, in decoding order, the frames it is shown
// after it is decoded: its count's place above the group's smallest, in
// steps, less its place in decoding order.
std::vector<std::int64_t> framesShownLater(std::span<const std::int64_t> counts, std::int64_t step);

} // namespace order_counts
