/*
 * Times each picture as its decoding position times the frame duration plus its offset, sorts by
 * that time, and rewrites the offsets only if two times are equal. Then every picture is
 * rewritten, since the sorted places also close gaps.
 */
#include "movie/PresentationTimes.h"

#include <algorithm>
#include <limits>

std::size_t spreadSharedTimes(std::vector<Sample>& samples, std::int64_t frameDuration)
{
    if (frameDuration <= 0) return 0;
    struct Picture {
        std::int64_t shown;
        std::size_t decoded;
        std::size_t index; // in samples
    };
    std::vector<Picture> pictures;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i].isVideo()) {
            const auto decoded = static_cast<std::int64_t>(pictures.size());
            // The unsigned field holds a signed offset: 0xFFFFFFFF counts as -1.
            pictures.push_back({decoded * frameDuration + static_cast<std::int32_t>(samples[i].compofs),
                pictures.size(), i});
        }
    // Equal times fall back to decoding order, so the result is definite.
    std::sort(pictures.begin(), pictures.end(),
        [](const Picture& a, const Picture& b) { return a.shown != b.shown ? a.shown < b.shown : a.decoded < b.decoded; });
    const auto sharesTime = [&](std::size_t i) {
        return (i > 0 && pictures[i].shown == pictures[i - 1].shown)
            || (i + 1 < pictures.size() && pictures[i].shown == pictures[i + 1].shown);
    };
    std::size_t shared = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (sharesTime(i)) ++shared;
    if (shared == 0) return 0;
    constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
    for (std::size_t place = 0; place < pictures.size(); ++place) {
        // With duration 100 and offsets 0, 200, 0, 0 the times are 0, 300, 200, 300; the new
        // offsets 0, 100, -100, 0 give 0, 200, 100, 300.
        const std::int64_t frames = static_cast<std::int64_t>(place) - static_cast<std::int64_t>(pictures[place].decoded);
        const std::int64_t offset = std::clamp(frames * frameDuration, -kMost - 1, kMost);
        samples[pictures[place].index].compofs = static_cast<std::uint32_t>(static_cast<std::int32_t>(offset));
    }
    return shared;
}
