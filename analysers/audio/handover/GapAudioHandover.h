#pragma once
// The audio part of the frame and start-code analysers (ProRes, DV, AIC,
// MPEG-2, Motion JPEG): the bytes of a gap between two frames, or after the
// last one, handed to the movie as audio samples in whole PCM frames or whole
// reference audio chunks. An analyser holds one, under its own log label, and
// decides only which part of a gap is sound; the cutting, the end of a
// recording inside a gap, the log line and the hand-over are done here the
// same way for every family.

#include "analysers/audio/handover/GapAudioPart.h"
#include "analysers/EmptySpace.h"

#include <cstdint>

class OutputMovie;
class ScanBuffer;
class ScanState;
struct ScanSettings;
struct ScanView;

class GapAudioHandover final : public GapAudioPart {
public:
    // `label` opens the log line of every piece handed over ("jpega at ").
    GapAudioHandover(OutputMovie* movie, ScanView scan, const char* label);

    // What gap audio is cut to: one PCM frame, or else the reference's audio
    // chunk; 0 when neither is known.
    std::int64_t unit() const;
    // One frame of the movie's PCM audio; 0 when the audio is compressed.
    std::int64_t pcmFrame() const;
    // The reference's audio chunk, taken once at construction (0: unknown).
    std::int64_t referenceChunk() const { return m_audioChunkSize; }

    // Logs [start, start + size) under the label and hands it to the movie,
    // unless option "pcm" leaves the audio to the PCM analyser (the line is
    // still written). False when the movie cannot take it as one sample.
    bool handOver(ScanBuffer& input, std::int64_t start, std::int64_t size) const;

    // The audio of a gap before a frame, cut by the family's own rule:
    // handed over as handOver does, and noted in ScanState (lastVideoEnd:
    // where it begins; gapEnd: its last byte).
    void handOverPiece(ScanBuffer& input, std::int64_t start, std::int64_t size) const;

    // Frames and runs need nothing from this audio.
    void tookVideo(const ScanBuffer& input, std::int64_t position) override;

    // The gap [gapStart, frame) in whole units that end right before the
    // frame; the leading rest of the gap is dropped. A recording that ended
    // inside the gap takes the place of its audio (see recordingEndedIn).
    // Its end is the frame when units were handed over before it.
    GapHandedOver handOverGap(ScanBuffer& input, std::int64_t gapStart, std::int64_t frame) override;

    // When a container atom or empty space stands in [from, frame), a recording ended there
    // and the frame opens the next one: hands over the audio after the last
    // frame (from `trailingStart`) up to that atom and answers true; the gap
    // then has no other audio.
    bool recordingEndedIn(ScanBuffer& input, std::int64_t from, std::int64_t frame, std::int64_t trailingStart);

    // The audio after a recording's last frame, from `start` up to `end`:
    // whole units, up to a container atom, less space never written at its
    // end. Noted in ScanState as handOverPiece does when the movie takes it.
    std::int64_t handOverTrailing(ScanBuffer& input, std::int64_t start, std::int64_t end) override;

private:
    void note(std::int64_t start, std::int64_t size) const;

    OutputMovie* m_movie;
    const ScanSettings& m_settings;
    ScanState& m_state;
    const char* m_label;
    std::int64_t m_audioChunkSize;
    EmptySpace m_empty;
};
