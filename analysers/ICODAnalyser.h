#pragma once
// Apple Intermediate Codec frames open with a 12-byte header that carries
// the frame's size and picture size, so a frame is found by its two marker
// bytes and a plausible width and taken whole. The bytes between two frames
// become audio, cut to whole chunks of the reference; the scan resumes
// after the frame.

#include "analysers/GapAudio.h"
#include "analysers/StreamAnalyser.h"

#include <cstdint>
#include <string>

class ICODAnalyser : public StreamAnalyser {
public:
    ICODAnalyser(OutputMovie* movie, ScanInfo* scanInfo);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    // Hand over the audio after the last frame of the scan, or of the clip
    // that ends at `end`.
    void finish(ScanBuffer& input) override;
    void endClip(std::int64_t end, ScanBuffer& input) override;
    bool isActive() override { return classMatches(); }
    std::string name() override { return "ICODAnalyser"; }

    static constexpr std::int64_t headerBytes = 12;
    // Frames of this size or more are refused.
    static constexpr std::int64_t sizeLimit = 0x800000;

private:
    bool classMatches() const;
    bool headerMatches(const std::uint8_t* bytes, std::uint32_t available) const;
    void handOverAudioBefore(std::int64_t offset, ScanBuffer& input);
    // What gap audio is measured in: a PCM frame, or else the reference's audio chunk.
    std::int64_t audioUnit() const;
    // Whether the last frame of the clip is one this analyser took.
    bool holdsLastFrame() const;
    // Whole units from the last frame's end up to `end` or a container atom before it.
    void handOverTrailingAudio(std::int64_t end, ScanBuffer& input);

    std::int32_t m_audioChunkSize = 0;
    CutFrame m_cutFrame;
};
