#pragma once
// The skeleton of the analysers whose frames tell their own size (ProRes,
// DV, AIC): a frame is found by a fixed byte of its header, judged and sized
// by its family, handed over whole, and the audio of the gap before it and
// after the last one comes back through the held GapAudioHandover. A family
// adds its header test, its size rule and its log lines; the rest is here.

#include "analysers/StreamAnalyser.h"
#include "analysers/audio/gap/GapAudio.h"
#include "analysers/audio/handover/GapAudioHandover.h"
#include "qt/codec_table.h"

#include <cstdint>

// What the shared flow needs to know of a family.
struct FrameFamily {
    CodecFamily family;
    // Every frame has the byte `lead` at index `leadAt`: the candidate search.
    std::uint32_t leadAt;
    std::uint8_t lead;
    // Opens the INFO line of a frame taken; nullptr when the family logs its own.
    const char* frameLabel;
    // Opens the INFO line of the audio handed over.
    const char* audioLabel;
    // Whether the scan resumes after a frame taken (else the frame's bytes
    // are still offered to the analysers after this one).
    bool takesPosition;
};

class FrameSizedAnalyser : public StreamAnalyser {
public:
    FrameSizedAnalyser(OutputMovie* movie, ScanView scan, const FrameFamily& family);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    // Hand over the audio after the last frame of the scan, or of the clip
    // that ends at `end`.
    void finish(ScanBuffer& input) override;
    void endClip(std::int64_t end, ScanBuffer& input) override;
    bool isActive() override { return classMatches(); }

protected:
    // The last frame taken: whether there is one, and its last byte.
    struct LastFrame {
        bool known;
        std::int64_t end;
    };

    // Whether a frame header of the family starts at `bytes` (input offset
    // `offset`, `available` bytes readable); reads no input and changes nothing.
    virtual bool opensFrame(std::int64_t offset, const std::uint8_t* bytes, std::uint32_t available) const = 0;
    // Reads and judges the frame at offset: its size, or 0 when no frame of
    // the family can be taken there. Sets what a frame tells the movie.
    virtual std::int64_t acceptFrame(std::int64_t offset, ScanBuffer& input) = 0;
    // Hands over the audio of the gap between the last frame and the frame
    // at offset: whole units that end right before it, by default.
    virtual void handOverAudioBefore(std::int64_t offset, ScanBuffer& input);
    // Whether an option leaves the audio beside the frames to an audio
    // analyser: "pcm", by default.
    virtual bool audioLeftToOthers() const;
    // Where the audio after the last frame begins: right behind it, by default.
    virtual std::int64_t trailingAudioStart() const;
    // Where the last frame is kept: ScanState::frameStart and frameEnd, by default.
    virtual LastFrame lastFrame() const;
    virtual void recordFrame(std::int64_t offset, std::int64_t size);

    bool classMatches() const;
    // Whether a frame of `size` bytes at offset runs past the end of the
    // input; such a frame is noted as cut off, and the audio ends before it.
    bool runsPastInput(std::int64_t offset, std::int64_t size, const ScanBuffer& input);

    GapAudioHandover m_audio;

private:
    bool holdsLastFrame() const;

    FrameFamily m_family;
    CutFrame m_cutFrame;
};
