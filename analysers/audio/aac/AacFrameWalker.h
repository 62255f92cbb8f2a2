#pragma once
// Walks raw AAC frames with one FAAD2 decoder per audio configuration, reused
// from walk to walk. A walk gives the frame boundaries a freshly opened
// decoder would give, whatever the decoder decoded before it.

#include "analysers/audio/aac/AacDecoder.h"
#include "analysers/audio/aac/AacFrameHead.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class AacFrameWalker {
public:
    // Opens the decoder for the configuration unless it is the one open;
    // false when FAAD2 refuses the configuration.
    bool ready(const AacDecoder::Config& config);
    // After ready(): boundaries becomes `offset` followed by the end of each
    // frame decoded from `bytes` (at most maxBoundaries entries); no frame
    // reaches past `size` bytes.
    void walk(const std::uint8_t* bytes, std::uint32_t size, std::int64_t offset,
        std::vector<std::int64_t>& boundaries);

    // After ready(): false when a walk from `head` (the first bytes it
    // would walk) ends before its first frame.
    bool mayStartFrame(std::span<const std::uint8_t> head) const { return m_head.mayStartFrame(head); }

    // Decoders opened, the first included (for tests).
    std::size_t decodersOpened() const { return m_opened; }

    static constexpr std::size_t maxBoundaries = 5000;
    // The most bytes one walk covers.
    static constexpr std::uint32_t maxScanBytes = 0x800000;

private:
    bool open(const AacDecoder::Config& config);
    // FAAD2's error code of the frame that ended the walk (0 at the limit).
    static std::uint8_t walkFrames(AacDecoder& decoder, const std::uint8_t* bytes, std::uint32_t size,
        std::int64_t offset, std::vector<std::int64_t>& boundaries);

    // Whether a fresh decoder would have stopped where this one did.
    static bool freshStopsAlike(std::uint8_t error, const std::uint8_t* bytes, std::int64_t offset,
        const std::vector<std::int64_t>& boundaries);

    std::unique_ptr<AacDecoder> m_decoder;
    AacDecoder::Config m_config;
    AacFrameHead m_head;
    // Set when the open decoder has to be reset before its next walk.
    bool m_reused = false;
    std::size_t m_opened = 0;
};
