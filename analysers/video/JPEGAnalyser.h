#pragma once
// Motion JPEG ('jpeg'): a frame runs from its start-of-image marker (FF D8 FF)
// to its end-of-image marker (FF D9) and becomes one sample when complete; a
// start marker whose header does not reach its scan or names another size
// than the movie's opens no frame.
// Markers inside the frame's own marker segments (a thumbnail in APP1/EXIF)
// neither restart nor end it. The bytes between frames and after the last
// one become audio, cut to whole PCM frames (other audio: whole reference
// audio chunks). The analyser never takes a position.

#include "analysers/audio/handover/GapAudioHandover.h"
#include "analysers/video/StartCodeAnalyser.h"

#include <cstdint>
#include <string>

// The marker segments of a frame from its start marker at offset.
struct JpegHeader {
    std::int64_t segmentsEnd = 0;
    // The segments end at the start of scan, as a whole frame header does.
    bool scanReached = false;
    // From the start of frame segment; 0 without one.
    std::int32_t width = 0;
    std::int32_t height = 0;
};

class JPEGAnalyser : public StartCodeAnalyser {
public:
    JPEGAnalyser(OutputMovie* movie, ScanView scan);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    // Hand over the audio after the last frame of the clip that ends at `end`.
    void endClip(std::int64_t end, ScanBuffer& input) override;
    std::string name() override { return "JPEGAnalyser"; }

    // Marker segments walked after a start marker, and the bytes they may span.
    static constexpr int maxSegments = 256;
    static constexpr std::int64_t maxHeaderBytes = 0x1000000;

private:
    // A frame begun but never ended is cut off by the end of the input: the
    // audio ends before it.
    std::int64_t lastClipEnd(const ScanBuffer& input) const override;
    void startFrame(std::int64_t offset, ScanBuffer& input);
    bool fitsMovie(const JpegHeader& header) const;
    void endFrame(std::int64_t offset, ScanBuffer& input);
    void handOverAudio(std::int64_t frameOffset, ScanBuffer& input);
    bool holdsLastFrame() const;

    // Where the open frame's marker segments end (its start-of-scan marker);
    // markers before it belong to those segments.
    std::int64_t m_segmentsEnd = 0;
    // Whether the movie's frame size was told (1) or not (-1) before the
    // first frame; 0 before it.
    int m_sizeTold = 0;
    // The audio between frames and after the last one.
    GapAudioHandover m_audio;
};

// The offset of the first marker after the marker segments that follow a
// start-of-image marker at `offset`: the start-of-scan marker of a well-formed
// frame, else where the walk stopped.
std::int64_t jpegSegmentsEnd(ScanBuffer& input, std::int64_t offset);

JpegHeader readJpegHeader(ScanBuffer& input, std::int64_t offset);
