#include "analysers/audio/pcm/PCMGapChunks.h"

#include "analysers/audio/pcm/PCMLayout.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "qt/records.h"

#include <algorithm>

namespace {
// Chunks of sound the gap after the last picture is searched for a picture in.
constexpr std::int64_t kTrailingChunks = 8;
}

PCMGapChunks::PCMGapChunks(const OutputMovie& movie)
{
    const RefFile* reference = movie.refFile;
    if (reference == nullptr) return;
    m_chunkBytes = reference->getAudioChunksSizeAll();
    const QTTrack* track = reference->getAudioTrack(0);
    if (track == nullptr) return;
    PCMLayout layout;
    readChunkRange(*track, layout);
    if (layout.chunksOfWholeUnits) return;
    m_shortestOfVaried = layout.chunkUnitFrames;
    m_longestFrames = layout.maxChunkFrames;
}

std::int64_t PCMGapChunks::soundBytes(std::int64_t length, std::int64_t frameBytes) const
{
    if (length <= 0) return 0;
    if (m_shortestOfVaried > 0 && frameBytes > 0) {
        // Past the shortest chunk, the sound of such a gap ends with its last whole frame.
        const std::int64_t frames = length / frameBytes;
        return frames >= m_shortestOfVaried ? frames * frameBytes : 0;
    }
    if (m_chunkBytes <= 0) return length;
    return length / m_chunkBytes * m_chunkBytes;
}

std::int64_t PCMGapChunks::trailingSoundBytes(std::int64_t length, std::int64_t frameBytes,
    const std::function<bool(std::int64_t)>& pictureAt) const
{
    if (m_shortestOfVaried == 0 || frameBytes <= 0 || length <= 0) return soundBytes(length, frameBytes);
    const std::int64_t frames = length / frameBytes;
    if (pictureAt(0)) return 0;
    // The sound after the last picture is a few chunks at most: a picture
    // cut off behind it lies within that reach.
    const std::int64_t reach = std::min(frames, kTrailingChunks * m_longestFrames + 1);
    for (std::int64_t k = m_shortestOfVaried; k < reach; ++k)
        if (pictureAt(k * frameBytes)) return k * frameBytes;
    return frames * frameBytes;
}
