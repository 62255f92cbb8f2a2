#pragma once
// ProRes frames name their own size in their first four bytes and carry the
// identifier "icpf" in the next four, so a frame is taken whole: one video
// sample, the PCM audio of the gap before it in whole frames (compressed
// audio: the one reference-sized chunk that fits), and the scan resumes
// after it. The output's codec and picture size come from the
// options or the reference, never from here.

#include "analysers/GapAudio.h"
#include "analysers/StreamAnalyser.h"

#include <cstdint>
#include <string>

class ProResAnalyser : public StreamAnalyser {
public:
    ProResAnalyser(OutputMovie* movie, ScanInfo* scanInfo);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    // Hand over the audio after the last frame of the scan, or of the clip
    // that ends at `end`.
    void finish(ScanBuffer& input) override;
    void endClip(std::int64_t end, ScanBuffer& input) override;
    bool isActive() override { return classMatches(); }
    std::string name() override { return "ProResAnalyser"; }

    // A frame is refused above this many times the reference's largest sample.
    static constexpr std::int64_t maxSizeOverReference = 16;

private:
    bool classMatches() const;
    // The frame size to take at offset, or 0 when the frame cannot be one.
    std::int64_t frameSize(std::int64_t offset, const std::uint8_t* header, ScanBuffer& input);
    void logPictures(std::int64_t offset, std::int64_t size, std::uint32_t firstPicture, ScanBuffer& input) const;
    void handOverAudioBefore(std::int64_t offset, ScanBuffer& input);
    std::int64_t audioChunkSize() const;
    // Whether the last frame of the clip is one this analyser took and its audio is its to hand over.
    bool holdsLastFrame() const;
    // Whole chunks from the last frame's end up to `end` or a container atom before it.
    void handOverTrailingAudio(std::int64_t end, ScanBuffer& input);

    CutFrame m_cutFrame;
};
