// The composition offsets of a clip's pictures as written: zeroed where the
// reference has none and the pictures are shown in the order decoded, no two
// pictures at one time, and never negative, so that no picture is shown
// before the track begins: the pictures' edit then starts at the first
// picture shown.

#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/PresentationTimes.h"
#include "movie/RefFile.h"
#include "qt/records.h"

#include <algorithm>
#include <limits>

namespace {

// Where the reference's picture edit starts its media, in `timescale` units:
// how far its own pictures' offsets are shifted.
std::int64_t referenceShift(const QTTrack* reference, std::int32_t timescale)
{
    if (!reference || reference->mediaTimescale == 0 || timescale <= 0) return 0;
    for (std::uint32_t i = 0; i < reference->elstCount; ++i) {
        const std::uint32_t start = reference->elst[i].mediaTime;
        if (start == UINT32_MAX) continue;
        return static_cast<std::int64_t>(std::uint64_t{start} * static_cast<std::uint64_t>(timescale) /
                                         reference->mediaTimescale);
    }
    return 0;
}

}  // namespace

void OutputMovie::settleCompositionOffsets()
{
    zeroUnshownOffsets();
    const std::size_t shared = spreadSharedTimes(samples, video.frameDuration);
    if (shared > 0)
        VANTREL_LOG(Logger::WARNING, shared << " of the pictures found would be shown at the time of another (order "
                                               "counts of damaged or lost pictures): each is shown one frame after the "
                                               "other, in the order their offsets give");
    shiftNegativeOffsets();
}

void OutputMovie::zeroUnshownOffsets()
{
    if (!referenceWithoutOffsets) return;
    // A table lost or emptied in the reference must not show B pictures in
    // their decoding order; a reference without B pictures keeps none.
    std::int64_t decoded = 0, latestShown = 0;
    bool reordered = false;
    for (const Sample& sample : samples) {
        if (!sample.isVideo()) continue;
        const std::int64_t shown = decoded++ * video.frameDuration + static_cast<std::int32_t>(sample.compofs);
        reordered = reordered || (decoded > 1 && shown < latestShown);
        latestShown = std::max(latestShown, shown);
    }
    if (reordered) {
        VANTREL_LOG(Logger::WARNING, "the reference has no composition offsets, but the pictures found are shown in "
                                     "another order than decoded: their own order is written");
        return;
    }
    for (Sample& sample : samples)
        if (sample.isVideo()) sample.compofs = 0;
}

// As far as the reference's pictures are shifted when that is enough, so
// that the offsets are the recording's; else just enough.
void OutputMovie::shiftNegativeOffsets()
{
    std::int64_t lowest = 0, highest = 0;
    for (const Sample& sample : samples) {
        if (!sample.isVideo()) continue;
        lowest = std::min<std::int64_t>(lowest, static_cast<std::int32_t>(sample.compofs));
        highest = std::max<std::int64_t>(highest, static_cast<std::int32_t>(sample.compofs));
    }
    if (lowest >= 0) return;
    const std::int64_t shift = std::max(-lowest, referenceShift(refFile ? refFile->getVideoTrack() : nullptr,
                                                                video.timescale));
    if (highest + shift > std::numeric_limits<std::int32_t>::max()) return;
    for (Sample& sample : samples)
        if (sample.isVideo())
            sample.compofs = static_cast<std::uint32_t>(static_cast<std::int32_t>(sample.compofs) + shift);
}
