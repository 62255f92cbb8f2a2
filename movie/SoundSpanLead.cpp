#include "movie/SoundSpan.h"

#include "qt/records.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {
// Where a chunk lies and how far its track has played when it ends.
struct ChunkEnd {
    std::uint64_t offset;
    double seconds;
};

// Every chunk of `track` in the order of its table: each chunk's samples
// at the track's sample duration. Empty where the tables tell no time.
std::vector<ChunkEnd> chunkEnds(const QTTrack& track)
{
    std::vector<ChunkEnd> ends;
    if (track.mediaTimescale == 0 || track.stco == nullptr || track.stsc == nullptr) return ends;
    ends.reserve(track.stcoCount);
    const double sampleSeconds = static_cast<double>(track.sampleDuration) / track.mediaTimescale;
    double samples = 0;
    std::uint32_t entry = 0;
    for (std::uint32_t chunk = 1; chunk <= track.stcoCount; ++chunk) {
        while (entry + 1 < track.stscCount && track.stsc[entry + 1].firstChunk <= chunk) ++entry;
        // A table whose first entry starts past this chunk gives it nothing;
        // no table gives more samples than the track holds.
        if (entry < track.stscCount && track.stsc[entry].firstChunk <= chunk)
            samples = std::min(samples + track.stsc[entry].samplesPerChunk, static_cast<double>(track.sampleCount));
        ends.push_back({track.stco[chunk - 1], samples * sampleSeconds});
    }
    return ends;
}
}

double SoundSpan::leadOf(const QTTrack* pictures, const std::vector<const QTTrack*>& sounds)
{
    if (pictures == nullptr) return 0.0;
    std::vector<ChunkEnd> shown = chunkEnds(*pictures);
    if (shown.empty()) return 0.0;
    // The pictures written before an offset: the latest end of the chunks before it.
    std::sort(shown.begin(), shown.end(), [](const ChunkEnd& a, const ChunkEnd& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < shown.size(); ++i) shown[i].seconds = std::max(shown[i].seconds, shown[i - 1].seconds);
    double lead = 0.0;
    for (const QTTrack* sound : sounds) {
        if (sound == nullptr) continue;
        for (const ChunkEnd& heard : chunkEnds(*sound)) {
            const auto after = std::lower_bound(shown.begin(), shown.end(), heard.offset,
                [](const ChunkEnd& chunk, std::uint64_t offset) { return chunk.offset < offset; });
            const double seen = after == shown.begin() ? 0.0 : std::prev(after)->seconds;
            lead = std::max(lead, heard.seconds - seen);
        }
    }
    return lead;
}
