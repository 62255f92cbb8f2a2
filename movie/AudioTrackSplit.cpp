/*
 * Divides a run of audio bytes among tracks by a sample group of chunks. A run that is a small
 * whole multiple of the group is laid out as repeats; otherwise each track gets its proportion in
 * whole frames. Either way the pieces add up to the run.
 */
#include "movie/AudioTrackSplit.h"

#include <algorithm>

namespace {
// More whole groups in one run are shared out like any other run: the
// list of pieces stays small.
constexpr std::int64_t maxRepeats = 64;

std::int64_t groupBytes(std::span<const AudioChunkShare> group)
{
    std::int64_t sum = 0;
    for (const AudioChunkShare& share : group) sum += std::max<std::int64_t>(share.bytes, 0);
    return sum;
}

// frames x part / whole without overflow: part and whole stay below 2^31.
std::int64_t proportion(std::int64_t frames, std::int64_t part, std::int64_t whole)
{
    // The same result as multiplying first: 10 frames at 3 of 4 give 6 + 1 = 7.
    return frames / whole * part + frames % whole * part / whole;
}
}

std::vector<AudioChunkShare> splitAudioRun(std::span<const AudioChunkShare> group, std::int64_t total,
    std::uint32_t frameBytes)
{
    if (total <= 0) return {};
    const std::int64_t whole = groupBytes(group);
    if (group.size() < 2 || whole <= 0) return {{group.empty() ? 0 : group.front().track, total}};
    std::vector<AudioChunkShare> pieces;
    // A group of 300 and 100 bytes fits 1200 three times, giving six pieces.
    if (total % whole == 0 && total / whole <= maxRepeats) {
        for (std::int64_t done = 0; done < total; done += whole)
            for (const AudioChunkShare& share : group)
                if (share.bytes > 0) pieces.push_back(share);
        return pieces;
    }
    // A frame size of 0 counts as 1, which avoids a division by zero.
    const std::int64_t frame = std::max<std::uint32_t>(frameBytes, 1);
    const std::int64_t frames = total / frame;
    std::int64_t left = total;
    // Stops before the last chunk, which takes the rounding and any partial frame. For 1010 bytes,
    // 4-byte frames and shares 300 and 100, the first gets 189 frames (756 bytes), the last 254
    // bytes.
    for (std::size_t i = 0; i + 1 < group.size(); ++i) {
        const std::int64_t bytes = proportion(frames, std::max<std::int64_t>(group[i].bytes, 0), whole) * frame;
        pieces.push_back({group[i].track, bytes});
        left -= bytes;
    }
    pieces.push_back({group.back().track, left});
    return pieces;
}
