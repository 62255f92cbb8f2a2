#pragma once
// DV frames are runs of 12000-byte DIF sequences, all of one size in a
// recording. A frame opens with a header DIF block and every further
// sequence begins with 1F or 3F; each frame found is one video sample, and
// the bytes between two frames become audio when there are more than 5000.
// It never takes a position: the probe refuses header blocks inside the
// frame handed over last, and the scan need not read that frame's bytes.

#include "analysers/video/FrameSizedAnalyser.h"

#include <cstdint>
#include <string>

class DVCAnalyser : public FrameSizedAnalyser {
public:
    DVCAnalyser(OutputMovie* movie, ScanView scan);

    std::string name() override { return "DVCAnalyser"; }

    static constexpr std::uint32_t difSequenceBytes = 12000;
    static constexpr std::uint32_t maxFrameBytes = 576000;
    // A gap of more bytes than this between frames is audio (PCM audio:
    // any whole frame).
    static constexpr std::int64_t minAudioGap = 5000;

    // Whether a size can be the size of a DV frame.
    static bool isFrameSize(std::int64_t size);
    // Bytes of a frame's start that tell its size.
    static constexpr std::uint32_t sizeFieldsBytes = 452;
    // The frame size the start of a frame states: the header block's system
    // (525 or 625 lines) gives the sequences of one channel, the source pack
    // of the video auxiliary data the channels (one, two for DVCPRO50 and
    // 720p HD, four for 1080 HD). `bytes` of `frame` are there.
    static std::uint32_t frameSizeFromHeader(const std::uint8_t* frame, std::uint32_t bytes);
    // The code of the new video track for frames of this size: the current
    // code when it is a DV code of that frame size, else the code the size
    // stands for, else the current code.
    static std::string codecFor(std::int64_t frameSize, const std::string& current);

    // Past the frame handed over last, whose header blocks the probe refuses.
    std::int64_t firstWantedFrom(std::int64_t position) const override;

private:
    // Refuses header blocks inside the frame handed over last.
    bool opensFrame(std::int64_t offset, const std::uint8_t* bytes, std::uint32_t available) const override;
    std::int64_t acceptFrame(std::int64_t offset, ScanBuffer& input) override;
    // The audio of a gap begins the reference's stop gap after the frame
    // before it and runs up to the next one: whole PCM frames, or all of a
    // gap of more than minAudioGap bytes.
    void handOverAudioBefore(std::int64_t offset, ScanBuffer& input) override;
    std::int64_t trailingAudioStart() const override;

    std::int64_t frameSizeAt(const std::uint8_t* frame, std::uint32_t bytes) const;
    // Reads one byte per DIF sequence: all must open a sequence.
    static bool sequencesStart(std::int64_t offset, std::int64_t size, ScanBuffer& input);
    void setMovieParams(std::int64_t frameSize);
    std::int64_t stopGap() const;

    std::uint32_t m_frameSize = 0;
};
