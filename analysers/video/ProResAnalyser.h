#pragma once
// ProRes frames name their own size in their first four bytes and carry the
// identifier "icpf" in the next four, so a frame is taken whole: one video
// sample, the PCM audio of the gap before it in whole frames (compressed
// audio: the one reference-sized chunk that fits), and the scan resumes
// after it. The output's codec and picture size come from the
// options or the reference, never from here.

#include "analysers/video/FrameSizedAnalyser.h"

#include <cstdint>
#include <string>

class ProResAnalyser : public FrameSizedAnalyser {
public:
    ProResAnalyser(OutputMovie* movie, ScanView scan);

    std::string name() override { return "ProResAnalyser"; }

    // A frame is refused above this many times the reference's largest sample.
    static constexpr std::int64_t maxSizeOverReference = 16;

private:
    bool opensFrame(std::int64_t offset, const std::uint8_t* bytes, std::uint32_t available) const override;
    std::int64_t acceptFrame(std::int64_t offset, ScanBuffer& input) override;
    // The audio of the gap ends at the reference's stop gap before the frame,
    // or before a frame header refused in the gap.
    void handOverAudioBefore(std::int64_t offset, ScanBuffer& input) override;
    // Option "aac" too leaves the audio to its analyser.
    bool audioLeftToOthers() const override;

    // The frame size to take at offset, or 0 when the frame cannot be one.
    std::int64_t frameSize(std::int64_t offset, const std::uint8_t* header, ScanBuffer& input);
    void logPictures(std::int64_t offset, std::int64_t size, std::uint32_t firstPicture, ScanBuffer& input) const;
};
