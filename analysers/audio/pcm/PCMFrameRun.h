#pragma once
// The walk's inner loop: frames examined one after another until one breaks
// the waveform. Long stretches of sound are taken a group of frames at a
// time: a group with no large step, where repeats of channel 0 cannot reach
// a limit, changes the walk's state in one known way, and that test has no
// branch per frame, so the compiler turns it into vector code. Any other
// group is examined frame by frame, so the result is always that of the
// frame-by-frame rule.

#include "analysers/audio/pcm/PCMAnalyserWalk.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace pcmwalk {

// What examining frames changes, held in locals: kept in members, every byte
// read would make the compiler load it all again.
struct FrameState {
    std::int32_t last0 = 0;
    std::int32_t last1 = 0;
    std::int32_t runLength = 0;
    std::int32_t stopValue = 0;
    std::int32_t d0 = 0;
    std::int32_t d1 = 0;
    std::int64_t examined = 0;
    std::int64_t sum = 0;
    std::int64_t equalCount = 0;
    std::int64_t knownEnd = -1;
    std::int64_t knownSum = 0;
    std::int64_t cur = 0;
    bool brokeOff = false;
};

struct FrameLimits {
    std::int32_t maxStep = 0;
    std::uint32_t frame = 0;
    std::int64_t perChunk = 0;
};

// One frame: false (and brokeOff) when it breaks the waveform.
template <int Bits, bool Little, bool Stereo>
inline bool examineFrame(FrameState& s, const FrameLimits& limits, const std::uint8_t* at)
{
    const std::int32_t s0 = sampleAt<Bits, Little>(at);
    ++s.examined;
    s.sum += s0;
    s.d0 = s0 - s.last0;
    // A mono stream has no second channel to read or compare.
    std::int32_t s1 = s.last1;
    s.d1 = 0;
    if constexpr (Stereo) {
        s1 = sampleAt<Bits, Little>(at + Bits / 8);
        s.d1 = s1 - s.last1;
    }
    s.equalCount = s0 == s.last0 ? s.equalCount + 1 : 0;
    if (std::abs(s.d0) > limits.maxStep || std::abs(s.d1) > limits.maxStep || s.equalCount >= kEqualLimit) {
        s.brokeOff = true;
        return false;
    }
    if (s.knownEnd < 0) {
        if (s.equalCount >= kRememberedEqualLimit)
            s.knownEnd = s.cur;
        else
            s.knownSum += s0;
    }
    if (s.runLength < std::numeric_limits<std::int32_t>::max()) ++s.runLength;
    if (s.runLength == limits.perChunk) s.stopValue = s0;
    s.cur += limits.frame;
    s.last0 = s0;
    s.last1 = s1;
    return true;
}

constexpr std::uint32_t kGroupFrames = 32;

// The kGroupFrames frames from `at`, whose previous frame lies just before
// it and was the last continuous one: true when they were taken in one step,
// false when none was (a step too large somewhere in them, or so many
// repeats of channel 0 before them that one of theirs could reach a limit).
template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
inline bool takeSmoothGroup(FrameState& s, const FrameLimits& limits, const std::uint8_t* at)
{
    if (s.equalCount + kGroupFrames >= kRememberedEqualLimit) return false;
    std::uint32_t rough = 0;
    std::int32_t groupSum = 0;
    // One past the last frame that does not repeat channel 0; 0 when all do.
    std::uint32_t afterLastChange = 0;
    for (std::uint32_t k = 0; k < kGroupFrames; ++k) {
        const std::uint8_t* frame = at + k * Frame;
        const std::int32_t s0 = sampleAt<Bits, Little>(frame);
        const std::int32_t p0 = sampleAt<Bits, Little>(frame - Frame);
        rough |= static_cast<std::uint32_t>(outOfStep(s0 - p0, limits.maxStep));
        if constexpr (Stereo)
            rough |= static_cast<std::uint32_t>(
                outOfStep(sampleAt<Bits, Little>(frame + Bits / 8) - sampleAt<Bits, Little>(frame - Frame + Bits / 8),
                    limits.maxStep));
        afterLastChange = std::max(afterLastChange, static_cast<std::uint32_t>(s0 != p0) * (k + 1));
        groupSum += s0;
    }
    if (rough != 0) return false;
    // The repeats counted stay below both limits throughout, so none ends
    // the walk or what later walks may skip.
    s.equalCount = afterLastChange == 0 ? s.equalCount + kGroupFrames : kGroupFrames - afterLastChange;
    const std::uint8_t* last = at + (kGroupFrames - 1) * Frame;
    const std::int32_t last0 = sampleAt<Bits, Little>(last);
    s.examined += kGroupFrames;
    s.sum += groupSum;
    if (s.knownEnd < 0) s.knownSum += groupSum;
    const std::int64_t runBefore = s.runLength;
    const std::int64_t runAfter = std::min<std::int64_t>(runBefore + kGroupFrames, std::numeric_limits<std::int32_t>::max());
    if (runBefore < limits.perChunk && limits.perChunk <= runAfter)
        s.stopValue = sampleAt<Bits, Little>(at + (limits.perChunk - runBefore - 1) * Frame);
    s.runLength = static_cast<std::int32_t>(runAfter);
    s.d0 = last0 - sampleAt<Bits, Little>(last - Frame);
    if constexpr (Stereo) {
        const std::int32_t last1 = sampleAt<Bits, Little>(last + Bits / 8);
        s.d1 = last1 - sampleAt<Bits, Little>(last - Frame + Bits / 8);
        s.last1 = last1;
    } else {
        s.d1 = 0;
    }
    s.last0 = last0;
    s.cur += static_cast<std::int64_t>(kGroupFrames) * Frame;
    return true;
}

// Examines up to `frames` frames from `bytes` until one breaks the waveform.
// Frame is the frame's size when it holds just the channels read (one or
// two), which allows the group steps; 0 otherwise.
template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
void examineFrameRun(FrameState& s, const FrameLimits& limits, const std::uint8_t* bytes, std::uint32_t frames)
{
    // The first frame meets the last continuous one, which may lie elsewhere;
    // and most walks that are no sound break within a few frames, before a
    // group would pay.
    std::uint32_t f = 0;
    for (; f < std::min(frames, kGroupFrames); ++f)
        if (!examineFrame<Bits, Little, Stereo>(s, limits, bytes + f * limits.frame)) return;
    if constexpr (Frame != 0) {
        while (frames - f >= kGroupFrames) {
            const std::uint8_t* at = bytes + f * Frame;
            if (!takeSmoothGroup<Bits, Little, Stereo, Frame>(s, limits, at)) {
                for (std::uint32_t k = 0; k < kGroupFrames; ++k)
                    if (!examineFrame<Bits, Little, Stereo>(s, limits, at + k * Frame)) return;
            }
            f += kGroupFrames;
        }
    }
    for (; f < frames; ++f)
        if (!examineFrame<Bits, Little, Stereo>(s, limits, bytes + f * limits.frame)) return;
}

// Channel 0 added over `frames` frames from `bytes`; Frame as above, the
// frame's size or 0 (then `frame` gives it).
template <int Bits, bool Little, std::uint32_t Frame>
std::int64_t channel0Sum(const std::uint8_t* bytes, std::uint32_t frames, std::uint32_t frame)
{
    const std::uint32_t stride = Frame != 0 ? Frame : frame;
    std::int64_t sum = 0;
    for (std::uint32_t f = 0; f < frames; ++f) sum += sampleAt<Bits, Little>(bytes + static_cast<std::size_t>(f) * stride);
    return sum;
}

} // namespace pcmwalk
