#pragma once
// The composition offsets of the pictures an analyser of order counts
// (H.264, H.265) hands over: each picture goes to the movie at once, and its
// group's offsets are settled when the group is whole (from a picture that
// starts the counts again up to the next, or the end of a clip), since the
// step of the counts shows only among the group's pictures.

#include <cstdint>
#include <vector>

class OutputMovie;

class PictureOrderTiming {
public:
    // `knownStep`: the step the reference's own offsets confirm (0: none).
    PictureOrderTiming(OutputMovie& movie, std::int64_t knownStep);

    // The offset to hand the next picture over with, in frames, as far as
    // its group so far tells; `restarts`: its order count starts a group
    // (an IDR picture, or a count of 0), which settles the group before.
    std::int64_t framesFor(std::int64_t orderCount, bool restarts);
    // The picture went to the movie as its last sample.
    void taken(std::int64_t orderCount);
    // Settles the open group's offsets in the movie (at the end of a clip).
    void settle();

private:
    OutputMovie& m_movie;
    std::int64_t m_knownStep;
    std::vector<std::int64_t> m_counts;
    std::vector<std::size_t> m_samples;
};
