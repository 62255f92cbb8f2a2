/*
 * Answers questions about one track by reading its tables, which stay unchanged. Samples and
 * chunks are numbered from 1, so table lookups subtract one. A sample's offset comes from walking
 * the chunks up to its own and adding the sizes before it there; a chunk's size needs the samples
 * of earlier chunks counted first. Except for the frame rate, a null track gives 0 or null.
 */
#include "qt/records.h"
#include "qt/sample_queries.h"

#include <algorithm>

// The track must not be null. A sample duration of 0 counts as 1, so the division stays finite;
// 30000 over 1001 gives about 29.97.
double QTGetTrackFps(const QTTrack* track)
{
    return track->mediaTimescale / std::max(1.0, static_cast<double>(track->sampleDuration));
}

std::uint32_t QTGetSampleSize(const QTTrack* track, std::uint32_t sample)
{
    if (!track) return 0;
    if (track->fixedSampleSize) return track->fixedSampleSize;
    if (sample == 0 || sample > track->stszCount) return 0;
    return track->stsz[sample - 1];
}

std::uint64_t QTGetSampleOffset(const QTTrack* track, std::uint32_t sample)
{
    if (!track || track->stscCount == 0 || sample == 0) return 0;
    const QTStscEntry* entry = &track->stsc[0];
    const QTStscEntry* const last = &track->stsc[track->stscCount - 1];
    std::uint64_t chunk = entry->firstChunk;
    std::uint64_t first = 1;  // number of the chunk's first sample
    // Chunk by chunk until the sample's chunk. The walk ends at the last
    // chunk, and at once in a run of empty chunks that no entry ends.
    while (sample >= first + entry->samplesPerChunk) {
        // With entries (chunk 1, 3 samples) and (chunk 3, 2 samples), sample 8 passes chunks 1 and
        // 2; chunk 3 then starts at sample 7, and one size is added.
        if (chunk > track->stcoCount || (entry->samplesPerChunk == 0 && entry == last)) return 0;
        first += entry->samplesPerChunk;
        ++chunk;
        if (entry != last && entry[1].firstChunk == chunk) ++entry;
    }
    if (chunk == 0 || chunk > track->stcoCount) return 0;
    std::uint64_t offset = track->stco[chunk - 1];
    if (track->fixedSampleSize) return offset + (sample - first) * track->fixedSampleSize;
    for (std::uint64_t s = first; s < sample; ++s) {
        std::uint32_t size = QTGetSampleSize(track, static_cast<std::uint32_t>(s));
        if (size == 0) return 0;
        offset += size;
    }
    return offset;
}

const QTStscEntry* QTFindStscEntry(const QTTrack* track, std::uint32_t chunk)
{
    if (!track || chunk > track->stcoCount) return nullptr;
    const QTStscEntry* found = nullptr;
    // Entries must ascend by first chunk: the last one starting at or before the chunk wins.
    for (std::uint32_t i = 0; i < track->stscCount && track->stsc[i].firstChunk <= chunk; ++i)
        found = &track->stsc[i];
    return found;
}

std::uint32_t QTGetSamplesPerChunk(const QTTrack* track, std::uint32_t chunk)
{
    const QTStscEntry* entry = QTFindStscEntry(track, chunk);
    return entry ? entry->samplesPerChunk : 0;
}

std::uint32_t QTGetChunkSize(const QTTrack* track, std::uint32_t chunk)
{
    if (!QTFindStscEntry(track, chunk)) return 0;
    // Samples of the chunks before this one, each counted with its own entry.
    std::uint64_t first = 1;
    for (std::uint32_t c = 1; c < chunk; ++c) first += QTGetSamplesPerChunk(track, c);
    std::uint64_t count = QTGetSamplesPerChunk(track, chunk);
    std::uint64_t size = 0;
    if (track->fixedSampleSize) {
        size = count * track->fixedSampleSize;
    } else {
        // Sizes past the size table are 0: only the samples it holds count.
        std::uint64_t end = std::min<std::uint64_t>(first + count, static_cast<std::uint64_t>(track->stszCount) + 1);
        for (std::uint64_t s = first; s < end; ++s) size += track->stsz[s - 1];
    }
    // A sum beyond 32 bits is held at the maximum instead of wrapping.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX));
}

std::int32_t QTGetSampleCompositionOffset(const QTTrack* track, std::int32_t sample)
{
    if (!track) return 0;
    std::int64_t total = 0;
    std::int32_t offset = 0;
    // Runs of 2 and 3 samples put sample 3 in the second; a sample past all runs keeps the last
    // offset.
    for (std::uint32_t i = 0; i < track->cttsCount && total < sample; ++i) {
        total += track->ctts[i].sampleCount;
        offset = static_cast<std::int32_t>(track->ctts[i].sampleOffset);
    }
    return offset;
}
