#pragma once
// The audio beside a video analyser's pictures, held as a part of the
// analyser: every video analyser drives its part with the same calls, and the
// part hands the audio over in the form the family's audio takes, AAC frames
// walked with the decoder (AacGapHandover), whole PCM frames and whole
// reference chunks (GapAudioHandover) or the whole gap as one sample
// (WholeGapHandover). Which bytes of a gap may be audio at all is the
// family's own rule and stays in its analyser.
//
// analysers/audio/handover/ is the top of the audio wings: the parts a video
// analyser holds for the sound of its gaps, and the check that names AAC
// frames where the reference's audio is PCM (ForeignAacCheck). It may use
// the AAC and PCM wings and the gap rules below them.

#include <cstdint>

class ScanBuffer;

// What a gap's hand-over did.
struct GapHandedOver {
    // Where the audio handed over ends; the gap's start when none was.
    std::int64_t end;
    // The frame after the gap would start inside its audio: nothing was
    // handed over, and the frame must not be taken.
    bool frameRefused = false;
};

class GapAudioPart {
public:
    // The analyser took a run or a frame of video at `position`.
    virtual void tookVideo(const ScanBuffer& input, std::int64_t position) = 0;
    // Hands over the audio of the gap [start, frame) before a frame taken at `frame`.
    virtual GapHandedOver handOverGap(ScanBuffer& input, std::int64_t start, std::int64_t frame) = 0;
    // Hands over the audio after the last frame, [start, end); where it ends
    // (`start` when nothing was handed over).
    virtual std::int64_t handOverTrailing(ScanBuffer& input, std::int64_t start, std::int64_t end) = 0;
    // One of the two above: the audio after the last frame when `trailing`.
    GapHandedOver handOverAudio(ScanBuffer& input, std::int64_t start, std::int64_t end, bool trailing)
    {
        return trailing ? GapHandedOver {handOverTrailing(input, start, end)} : handOverGap(input, start, end);
    }

protected:
    GapAudioPart() = default;
    GapAudioPart(const GapAudioPart&) = delete;
    GapAudioPart& operator=(const GapAudioPart&) = delete;
    ~GapAudioPart() = default;
};
