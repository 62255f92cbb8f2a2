#pragma once
// The first syntax a raw AAC frame must keep, read without decoding: the
// first channel element's ics_info (with the long-term prediction data FAAD2
// reads there outside Main), its M/S mask mode and the sections of its first
// channel. FAAD2 refuses a frame that breaks them, whatever the frames
// it decoded before, so a walk from there ends before its first frame and
// need not be decoded. Covers plain AAC configurations (Main, LC, LTP; 1024
// samples per frame; no SBR); for any other, every head may start a frame.

#include "analysers/audio/AacDecoder.h"

#include <cstdint>
#include <span>

class AacFrameHead {
public:
    AacFrameHead() = default;
    explicit AacFrameHead(const AacDecoder::Config& config);

    // False only when FAAD2, given a buffer starting with `head`, refuses
    // its first frame. Bits beyond `head` are never assumed.
    bool mayStartFrame(std::span<const std::uint8_t> head) const;

    // The bytes that settle nearly every head.
    static constexpr std::uint32_t usefulBytes = 32;

    // What the rules read of the configuration.
    struct Layout {
        std::uint8_t longBands = 0;  // scale factor bands of a long window
        std::uint8_t shortBands = 0; // of a short window
        bool mainProfile = false;    // whose predictor data the rules do not follow
    };

private:
    bool m_covered = false;
    Layout m_layout;
};
