#include "analysers/audio/pcm/PCMLayout.h"

#include "qt/records.h"
#include "qt/sample_queries.h"

#include <algorithm>
#include <numeric>

// What the reference's chunks are made of, in frames: the largest size that
// divides all of them (the last one, cut short by the end, left out), and
// the largest chunk. Muxers write chunks of one packet beside chunks of
// two, so with several chunks half of that size is a chunk too, while that
// is still far longer than any run through compressed video. Chunks that
// share no such size (a rate that is no whole number of frames a picture)
// are as long as their runs, from the shortest of them to the largest.
void readChunkRange(const QTTrack& track, PCMLayout& layout)
{
    const std::uint32_t chunks = track.stcoCount;
    std::int64_t unit = 0;
    std::int64_t shortest = 0;
    for (std::uint32_t chunk = 1; chunk <= chunks; ++chunk) {
        const std::int64_t frames = QTGetSamplesPerChunk(&track, chunk);
        if (frames == 0) continue;
        if (chunk < chunks || unit == 0) {
            unit = std::gcd(unit, frames);
            shortest = shortest == 0 ? frames : std::min(shortest, frames);
        }
        layout.maxChunkFrames = std::max(layout.maxChunkFrames, frames);
    }
    if (unit == 0) return;
    if (unit < PCMLayout::shortestHalfChunk && shortest > unit) {
        layout.chunkUnitFrames = shortest;
        layout.chunksOfWholeUnits = false;
        return;
    }
    if (chunks > 1 && unit % 2 == 0 && unit >= 2 * PCMLayout::shortestHalfChunk) unit /= 2;
    layout.chunkUnitFrames = unit;
    layout.maxChunkFrames = layout.maxChunkFrames / unit * unit;
}
