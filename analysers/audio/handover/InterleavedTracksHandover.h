#pragma once
// The audio of a gap when the reference has audio tracks of more than one
// codec (AAC beside PCM, PCM of two formats): the gap is walked chunk by chunk in the order the
// reference lays its tracks out after a picture, and each chunk goes to the
// track whose codec it is. An AAC chunk is the frames the family's AAC part
// walks (or, while the AAC analyser searches, the frames it has taken); a
// PCM chunk runs as long as the reference's chunks of its track, in whole
// frames, taken once what follows it is known (or nothing follows: the
// sound after the last picture). The last, shorter chunks of the PCM tracks
// share what is left in the proportion of their bytes a second, as tracks
// that run in step do. A track whose chunk is not there is passed over.

#include "analysers/audio/handover/GapAudioPart.h"
#include "analysers/EmptySpace.h"
#include "movie/AudioTrackSplit.h"

#include <cstdint>
#include <vector>

class OutputMovie;
class ScanBuffer;
struct ScanSettings;

class InterleavedTracksHandover final : public GapAudioPart {
public:
    // `aacFrames` walks and hands over the AAC chunks; the analyser drives it
    // on its runs itself.
    InterleavedTracksHandover(OutputMovie& movie, const ScanSettings& settings, GapAudioPart& aacFrames);

    // Whether the reference has audio tracks of their own codec beside the first.
    static bool wanted(const OutputMovie& movie);

    void tookVideo(const ScanBuffer& input, std::int64_t position) override;
    // Refused only as the AAC part refuses the gap's first chunk.
    GapHandedOver handOverGap(ScanBuffer& input, std::int64_t start, std::int64_t frame) override;
    std::int64_t handOverTrailing(ScanBuffer& input, std::int64_t start, std::int64_t end) override;

private:
    GapHandedOver handOver(ScanBuffer& input, std::int64_t start, std::int64_t end, bool trailing);
    bool isAac(const AudioChunkShare& track) const;
    // Where the AAC chunk at `at` ends; `at` when none is there.
    GapHandedOver aacChunkEnd(ScanBuffer& input, std::int64_t at, std::int64_t end, bool trailing);
    // Bytes of the PCM chunk of `track` at `at`; 0 when none fits there. A
    // chunk shorter than the reference's may end the gap when `shortMayEnd`.
    std::int64_t pcmChunkBytes(std::int64_t at, std::int64_t end, const AudioChunkShare& track, bool shortMayEnd) const;
    // The last chunks of the PCM tracks from `step` to the end of the round,
    // when the rest of the gap [at, end) holds exactly those; else none.
    std::vector<AudioChunkShare> lastRound(const std::vector<AudioChunkShare>& order, std::size_t step,
        std::int64_t at, std::int64_t end) const;
    std::uint64_t bytesPerSecond(std::int32_t track) const;
    // Hands over `chunks`, one after the other from `from`, and empties the list.
    void handOverPcm(ScanBuffer& input, std::int64_t from, std::vector<AudioChunkShare>& chunks);
    std::int64_t pcmFrameBytes(std::int32_t track) const;

    OutputMovie& m_movie;
    const ScanSettings& m_settings;
    GapAudioPart& m_aac;
    EmptySpace m_empty;
};
