#pragma once
// Sound between the pictures is taken as PCM when the reference's audio is
// PCM; a reference made with other audio settings leaves AAC frames there,
// which the movie would play as noise. The first gaps are walked as AAC-LC
// at the reference's rate, and a gap that is AAC frames from end to end is
// named in one WARNING. A few gaps, each walked once: nothing more.

#include "analysers/audio/aac/AacFrameWalker.h"
#include "core/read_buffer.h"

#include <cstdint>
#include <span>
#include <vector>

struct AudioParams;
class ScanBuffer;

class ForeignAacCheck {
public:
    // Looks at [start, start + size) of the input when it is one of the first gaps.
    void look(ScanBuffer& input, std::int64_t start, std::int64_t size, const AudioParams& audio);

    // Gaps looked at; sound is seldom AAC in one gap and not in the next.
    static constexpr int gapsLooked = 4;
    // Frames a gap must hold: one frame ending at the gap's end may be chance.
    static constexpr std::size_t leastFrames = 2;

private:
    // Whether the bytes are AAC-LC frames end to end for that layout.
    bool walksAsAac(std::span<const std::uint8_t> bytes, std::uint32_t channels, std::uint32_t sampleRate);

    AacFrameWalker m_walker;
    ReadBuffer m_bytes;
    std::vector<std::int64_t> m_boundaries;
    int m_looked = 0;
};
