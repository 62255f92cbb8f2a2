#pragma once
// What the PCM analyser's walk shares between its files: sample reading in
// each form the walk reads, its limits, and the state of one walk.

#include "analysers/audio/gap/RepeatedBytes.h"
#include "analysers/audio/pcm/PCMLayout.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace pcmwalk {
constexpr std::int64_t kEqualLimit = repeated_bytes::kEqualLimit;
// A walk that counts so many repeats at a frame is not remembered from
// there on: a later walk from inside the chain may count one more.
constexpr std::int64_t kRememberedEqualLimit = kEqualLimit - 1;
// Bytes read from the input at a time outside the scan window.
constexpr std::uint32_t kCacheBytes = 0x10000;
// How far one walk looks ahead for the next walk worth starting.
constexpr std::int64_t kLookAhead = 0x10000;
// How far back a found chunk's start may move to where its waveform begins.
constexpr std::int64_t kMaxBackFrames = 1024;
// The head a position must not repeat for the sweep to take it (the plain
// walk's test for empty space reads as much).
constexpr std::uint32_t kEmptyHeadBytes = 16;

// The bytes before a walk's first frame where a chunk found there may begin.
inline std::int64_t backReach(const PCMLayout& layout)
{
    return std::min(layout.samplesPerChunk, kMaxBackFrames) * static_cast<std::int64_t>(layout.frame);
}

inline std::int32_t signExtend(std::uint32_t value, std::int32_t bits)
{
    const std::uint32_t signBit = 1u << (bits - 1);
    return static_cast<std::int32_t>(value ^ signBit) - static_cast<std::int32_t>(signBit);
}

template <int Bits, bool Little>
inline std::int32_t sampleAt(const std::uint8_t* b)
{
    if constexpr (Bits == 16) {
        // One load of both bytes (swapped when the orders differ), which the
        // compiler also turns into vector loads.
        std::uint16_t word = 0;
        std::memcpy(&word, b, sizeof word);
        if constexpr (Little != (std::endian::native == std::endian::little))
            word = static_cast<std::uint16_t>(word >> 8 | word << 8);
        return static_cast<std::int16_t>(word);
    } else {
        const std::uint32_t value = Little ? (b[0] | b[1] << 8 | b[2] << 16) : (b[2] | b[1] << 8 | b[0] << 16);
        return signExtend(value, 24);
    }
}

// A step larger than maxStep either way breaks the waveform.
inline bool outOfStep(std::int32_t step, std::int32_t maxStep)
{
    return static_cast<std::uint32_t>(step + maxStep) > static_cast<std::uint32_t>(2 * maxStep);
}

// Whether the step from the frame at `from` to the one `frame` bytes on
// breaks the waveform, on channel 0 or (Stereo) channel 1; without a branch.
template <int Bits, bool Little, bool Stereo>
inline bool stepBreaks(const std::uint8_t* from, std::int64_t frame, std::int32_t maxStep)
{
    bool out = outOfStep(sampleAt<Bits, Little>(from + frame) - sampleAt<Bits, Little>(from), maxStep);
    if constexpr (Stereo)
        out = out | outOfStep(sampleAt<Bits, Little>(from + frame + Bits / 8) - sampleAt<Bits, Little>(from + Bits / 8), maxStep);
    return out;
}

// Runs visit.template operator()<Bits, Little>() for the layout's samples.
template <class Visit>
void withSampleForm(const PCMLayout& layout, Visit&& visit)
{
    if (layout.bits == 16 && layout.littleEndian) visit.template operator()<16, true>();
    if (layout.bits == 16 && !layout.littleEndian) visit.template operator()<16, false>();
    if (layout.bits == 24 && layout.littleEndian) visit.template operator()<24, true>();
    if (layout.bits == 24 && !layout.littleEndian) visit.template operator()<24, false>();
}
// Runs visit.template operator()<Bits, Little, Stereo, Frame>() for the
// layout's frames: Frame is the frame's size when it holds one or two
// channels, so that the compiler knows the stride, and 0 otherwise.
template <class Visit>
void withFrameForm(const PCMLayout& layout, Visit&& visit)
{
    withSampleForm(layout, [&]<int Bits, bool Little>() {
        constexpr std::uint32_t sampleBytes = Bits / 8;
        if (layout.channels == 1)
            visit.template operator()<Bits, Little, false, sampleBytes>();
        else if (layout.channels == 2)
            visit.template operator()<Bits, Little, true, 2 * sampleBytes>();
        else
            visit.template operator()<Bits, Little, true, 0>();
    });
}

// The state of one walk.
struct Walk {
    std::int64_t first = 0;  // where the walk began
    std::int64_t start = 0;  // where the chunk begins
    std::int64_t cur = 0;    // next frame to examine
    std::int64_t limit = 0;  // frames start before it
    bool brokeOff = false;
    std::int64_t framesExamined = 0;
    std::int32_t startValue = 0;
    std::int32_t stopValue = 0;
    std::int64_t equalCount = 0;
    std::int64_t sum = 0;  // channel 0 of the frames examined
    std::int32_t d0 = 0;   // steps of the last frame examined
    std::int32_t d1 = 0;
    // Continuous frames from `first` that a later walk may skip: known up to
    // knownEnd (or cur when unset), their channel 0 adding to knownSum.
    std::int64_t knownEnd = -1;
    std::int64_t knownSum = 0;
};
} // namespace pcmwalk
