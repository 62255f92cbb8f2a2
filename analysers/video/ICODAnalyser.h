#pragma once
// Apple Intermediate Codec frames open with a 12-byte header that carries
// the frame's size and picture size, so a frame is found by its two marker
// bytes and a plausible width and taken whole. The bytes between two frames
// become audio, cut to whole chunks of the reference; the scan resumes
// after the frame.

#include "analysers/video/FrameSizedAnalyser.h"

#include <cstdint>
#include <string>

class ICODAnalyser : public FrameSizedAnalyser {
public:
    ICODAnalyser(OutputMovie* movie, ScanView scan);

    std::string name() override { return "ICODAnalyser"; }

    static constexpr std::int64_t headerBytes = 12;
    // Frames of this size or more are refused.
    static constexpr std::int64_t sizeLimit = 0x800000;

private:
    bool opensFrame(std::int64_t offset, const std::uint8_t* bytes, std::uint32_t available) const override;
    std::int64_t acceptFrame(std::int64_t offset, ScanBuffer& input) override;
    // Gap audio is found, and logged, also with option "pcm"; only its
    // hand-over is left out then.
    bool audioLeftToOthers() const override { return false; }
    // The last frame is kept as ScanState::lastVideoEnd, the byte after it.
    LastFrame lastFrame() const override;
    void recordFrame(std::int64_t offset, std::int64_t size) override;
};
