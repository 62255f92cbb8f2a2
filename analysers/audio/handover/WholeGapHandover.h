#pragma once
// The audio part of the H.264 and H.265 analysers for sound that is not AAC
// frames: a gap, or the audio after the last run, handed to the movie whole
// as one sample. H.265 also hands the rest of a gap after its AAC frames
// over with it. The family decides which bytes are sound and logs them.

#include "analysers/audio/handover/GapAudioPart.h"
#include "analysers/EmptySpace.h"

#include <cstdint>

class OutputMovie;
class ScanBuffer;

class WholeGapHandover final : public GapAudioPart {
public:
    explicit WholeGapHandover(OutputMovie& movie);

    // Runs need nothing from this audio.
    void tookVideo(const ScanBuffer& input, std::int64_t position) override;
    // [start, frame) as one sample; its end is `start` when the movie cannot
    // take so many bytes as one sample (logged). A gap that holds an index,
    // a file header or empty space is handed over as the sound before them
    // and the sound after them in the next recording's media data.
    GapHandedOver handOverGap(ScanBuffer& input, std::int64_t start, std::int64_t frame) override;
    // [start, end) as one sample, as handOverGap.
    std::int64_t handOverTrailing(ScanBuffer& input, std::int64_t start, std::int64_t end) override;

private:
    OutputMovie& m_movie;
    EmptySpace m_empty;
};
