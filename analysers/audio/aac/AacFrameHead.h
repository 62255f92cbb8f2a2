#pragma once
// The head rules: the first syntax of a raw AAC frame, read without
// decoding, that FAAD2 refuses a frame for breaking.

#include "analysers/audio/aac/AacDecoder.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// The first syntax a raw AAC frame must keep, read without decoding: the
// first channel element's ics_info (with the long-term prediction data FAAD2
// reads there outside Main), its M/S mask mode, and of its first channel the
// sections, the scale factors, the pulse and TNS data and the gain control
// flag; of a pair whose first channel codes no spectral line, the second
// channel's too. FAAD2 refuses a frame that breaks them, whatever the frames
// it decoded before, so a walk from there ends before its first frame and
// need not be decoded. Covers plain AAC configurations (Main, LC, LTP; 1024
// samples per frame; no SBR); for any other, every head may start a frame.
// Whatever the object type, a frame of the recording begins with the first
// channel element its channel configuration fixes (id and instance tag), or
// with a fill or data element in front of it: the first byte of a frame
// follows its loudness only in its last bit (the top bit of global_gain).
class AacFrameHead {
public:
    AacFrameHead() = default;
    explicit AacFrameHead(const AacDecoder::Config& config);

    // False when FAAD2, given a buffer starting with `head`, refuses its
    // first frame, when that frame opens with another channel element than
    // the configuration's first, and for a head of one byte value (zeros,
    // erased flash), which no frame of sound begins with. Bits beyond `head`
    // are never assumed.
    bool mayStartFrame(std::span<const std::uint8_t> head) const;
    // The same verdict read as a head shorter than usefulBytes is, with
    // each read's bounds checked: what the faster reading of a whole head
    // must agree with.
    bool mayStartFrameCheckingEachRead(std::span<const std::uint8_t> head) const;

    // Whether a frame of the recording may open with `head` by the first
    // channel element the configuration fixes and the rules; false where
    // the configuration fixes none.
    bool opensWithLeadElement(std::span<const std::uint8_t> head) const
    {
        return m_leadKnown && !head.empty() && lead(0).admits(head[0]) && mayStartFrame(head);
    }

    // Whether `head` opens with fill or data elements (ffmpeg's encoder names
    // itself in one every 256 frames) whose lengths lead to the first
    // channel element the configuration fixes, and that element keeps the
    // rules as one opening a frame would; false where it fixes none.
    bool opensWithFillOrData(std::span<const std::uint8_t> head) const;
    // The bit of `head` where the first channel element the configuration
    // fixes follows the fill or data elements it opens with; none where it
    // opens otherwise, another element follows them, or they outrun it.
    std::optional<std::uint64_t> leadAfterFillOrData(std::span<const std::uint8_t> head) const;

    // The first byte of a frame that opens with the configuration's first
    // channel element is `value` in the bits of `mask`.
    struct Lead {
        std::uint8_t value = 0;
        std::uint8_t mask = 0;
        bool admits(std::uint8_t byte) const { return (byte & mask) == value; }
        bool operator==(const Lead&) const = default;
    };
    // Without a channel configuration that fixes the first element: the
    // reference chunk's first byte `fallback`, all of it.
    Lead lead(std::uint8_t fallback) const;

    // The bytes that settle nearly every head: the most the rules read.
    static constexpr std::uint32_t usefulBytes = 64;

    // What the rules read of the configuration.
    struct Layout {
        std::uint8_t longBands = 0;  // scale factor bands of a long window
        std::uint8_t shortBands = 0; // of a short window
        // The long window's last bands that pulses can reach past its 1024
        // lines from: the first of them and where each starts.
        std::uint8_t firstTopBand = 0;
        std::array<std::uint16_t, 4> topBandStarts {};
        bool mainProfile = false;    // whose predictor data the rules do not follow
        bool operator==(const Layout&) const = default;
    };

    // What a faster path to the same verdicts needs: the layout, and the
    // first channel element's id and instance tag (7 bits), when the rules
    // follow that element's syntax and the configuration fixes it.
    struct Judged {
        Layout layout;
        std::uint8_t leadElement = 0;
    };
    std::optional<Judged> judged() const;

    // Same configuration, same verdicts.
    bool operator==(const AacFrameHead&) const = default;

private:
    template <class Bits>
    bool judge(std::span<const std::uint8_t> head) const;

    bool m_covered = false;
    // The first channel element's id and instance tag (7 bits); unset
    // without a channel configuration that fixes it.
    bool m_leadKnown = false;
    std::uint8_t m_leadElement = 0;
    Layout m_layout;
};
