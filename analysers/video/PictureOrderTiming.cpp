/*
 * Estimates how many frames later than its decoding slot a picture is shown, then corrects a whole
 * group once its order counts are known. For each picture framesFor comes before taken, because
 * the estimate uses the number already taken; a restart settles the previous group first.
 */
#include "analysers/video/PictureOrderTiming.h"

#include "core/order_counts.h"
#include "movie/OutputMovie.h"

#include <algorithm>
#include <limits>

namespace {
// The step of x264's counts, which most recordings take, until a group shows its own.
constexpr std::int64_t kUsualStep = 2;
}

PictureOrderTiming::PictureOrderTiming(OutputMovie& movie, std::int64_t knownStep)
    : m_movie(movie)
    , m_knownStep(knownStep)
{
}

std::int64_t PictureOrderTiming::framesFor(std::int64_t orderCount, bool restarts)
{
    if (restarts) settle();
    if (m_counts.empty()) return 0;
    const std::int64_t step = m_knownStep > 0 ? m_knownStep : kUsualStep;
    // With step 2, first count 0 and one picture taken, a count of 8 gives 8 / 2 - 1 = 3 frames.
    return (orderCount - m_counts.front()) / step - static_cast<std::int64_t>(m_counts.size());
}

void PictureOrderTiming::taken(std::int64_t orderCount)
{
    if (m_movie.samples.empty()) return;
    m_counts.push_back(orderCount);
    // The picture's sample must already be the movie's last one.
    m_samples.push_back(m_movie.samples.size() - 1);
}

void PictureOrderTiming::settle()
{
    const std::int64_t step = order_counts::stepToUse(order_counts::stepOf(m_counts), m_knownStep);
    const std::vector<std::int64_t> frames = order_counts::framesShownLater(m_counts, step);
    const std::int64_t frameDuration = m_movie.video.frameDuration;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // 32-bit as the movie stores it; hostile counts must not overflow on the way.
        constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
        const std::int64_t shown = std::clamp(frames[i], -kMost, kMost);
        // A negative offset wraps and keeps its low 32 bits: -1 frame of 1001 becomes 0xFFFFFC17.
        const auto units = static_cast<std::uint64_t>(shown * frameDuration);
        m_movie.retime_video_sample(m_samples[i], static_cast<std::uint32_t>(units));
    }
    m_counts.clear();
    m_samples.clear();
}
