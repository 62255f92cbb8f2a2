#pragma once
// Whether bytes are an H.264 picture as an 'avc1' movie stores it: a length
// prefix, a slice's NAL header and a slice header that reads with the
// reference's parameter sets. What a walk of audio frames must never take.

#include "analysers/framing/AVC1Layout.h"
#include "h264/NalDecoder.h"

#include <cstdint>
#include <span>

struct QTAvcConfig;

class AVC1PictureHead {
public:
    // The reference's first sequence and picture parameter sets; none: no
    // picture is told.
    explicit AVC1PictureHead(const QTAvcConfig& avcC);

    // `head`: the bytes from a length prefix on (headBytes of them where the
    // input holds them), at `offset` of an input of `inputSize` bytes.
    bool opensPicture(std::span<const std::uint8_t> head, std::int64_t offset, std::int64_t inputSize,
        std::uint32_t sliceLengthLimit) const;

    static constexpr std::int64_t headBytes = avc1::headBytes;

private:
    NalDecoder m_decoder;
    std::uint32_t m_ppsId = 0;
    bool m_ready = false;
};
