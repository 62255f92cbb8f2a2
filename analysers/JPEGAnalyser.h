#pragma once
// Motion JPEG ('jpeg'): a frame runs from its start-of-image marker (FF D8 FF)
// to its end-of-image marker (FF D9) and becomes one sample when complete.
// Markers inside the frame's own marker segments (a thumbnail in APP1/EXIF)
// neither restart nor end it. The bytes between frames and after the last
// one become audio, cut to whole PCM frames (other audio: whole reference
// audio chunks). The analyser never takes a position.

#include "analysers/CandidateSearch.h"
#include "analysers/StreamAnalyser.h"

#include <cstdint>
#include <string>

class JPEGAnalyser : public StreamAnalyser {
public:
    JPEGAnalyser(OutputMovie* movie, ScanInfo* scanInfo);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    // Hand over the audio after the last frame of the scan, or of the clip
    // that ends at `end`.
    void finish(ScanBuffer& input) override;
    void endClip(std::int64_t end, ScanBuffer& input) override;
    bool isActive() override;
    std::string name() override { return "JPEGAnalyser"; }

    // Marker segments walked after a start marker, and the bytes they may span.
    static constexpr int maxSegments = 256;
    static constexpr std::int64_t maxHeaderBytes = 0x1000000;

private:
    RememberedSearch m_markers;
    bool classMatches() const;
    void startFrame(std::int64_t offset, ScanBuffer& input);
    void endFrame(std::int64_t offset, ScanBuffer& input);
    void handOverAudio(std::int64_t frameOffset, ScanBuffer& input);
    // What gap audio is measured in: a PCM frame, or else the reference's audio chunk.
    std::int64_t audioUnit() const;
    bool holdsLastFrame() const;
    // Whole units from the last frame's end up to `end` or a container atom before it.
    void handOverTrailingAudio(std::int64_t end, ScanBuffer& input);

    std::int32_t m_audioChunkSize = 0;
    // Where the open frame's marker segments end (its start-of-scan marker);
    // markers before it belong to those segments.
    std::int64_t m_segmentsEnd = 0;
};

// The offset of the first marker after the marker segments that follow a
// start-of-image marker at `offset`: the start-of-scan marker of a well-formed
// frame, else where the walk stopped.
std::int64_t jpegSegmentsEnd(ScanBuffer& input, std::int64_t offset);
