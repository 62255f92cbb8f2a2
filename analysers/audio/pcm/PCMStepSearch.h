#pragma once
// The search for the first byte position whose frame lies within a step of
// the last continuous frame, on channel 0 and (with two channels or more)
// channel 1. Over noise most positions pass and the rest fail at random, so
// a branch per position is mispredicted often: positions are tested in
// groups, a group without a branch.

#include "analysers/audio/pcm/PCMAnalyserWalk.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>

namespace pcmwalk {

// The raw Bits-bit pattern of the sample at b, before its sign is extended.
template <int Bits, bool Little>
inline auto rawSampleAt(const std::uint8_t* b)
{
    if constexpr (Bits == 16) {
        return static_cast<std::uint16_t>(Little ? (b[0] | b[1] << 8) : (b[1] | b[0] << 8));
    } else {
        return static_cast<std::uint32_t>(Little ? (b[0] | b[1] << 8 | b[2] << 16) : (b[2] | b[1] << 8 | b[0] << 16));
    }
}

// |v - last| <= maxStep for a sample v, as one unsigned compare on its raw
// pattern u: v lies in [low, high] exactly when (u - low) mod 2^Bits is at
// most high - low, both bounds clamped to the sample's range.
template <int Bits>
struct StepWindow {
    using Raw = std::conditional_t<Bits == 16, std::uint16_t, std::uint32_t>;
    static constexpr std::uint32_t mask = Bits == 16 ? 0xFFFFu : 0xFFFFFFu;

    StepWindow(std::int32_t last, std::int32_t maxStep)
    {
        const std::int32_t half = 1 << (Bits - 1);
        const std::int32_t lowest = std::max(last - maxStep, -half);
        const std::int32_t highest = std::min(last + maxStep, half - 1);
        low = static_cast<Raw>(static_cast<std::uint32_t>(lowest) & mask);
        width = static_cast<Raw>(highest - lowest);
    }
    bool holds(Raw raw) const { return static_cast<Raw>((raw - low) & mask) <= width; }

    Raw low = 0;
    Raw width = 0;
};

// The first of `positions` byte positions of `bytes` whose frame fits, or
// `positions` when none does; bytes up to positions - 1 + frame are read.
template <int Bits, bool Little, bool Stereo>
std::uint32_t firstFittingPosition(const std::uint8_t* bytes, std::uint32_t positions, const StepWindow<Bits>& channel0,
    const StepWindow<Bits>& channel1)
{
    constexpr std::uint32_t second = Bits / 8;
    const auto fits = [&](const std::uint8_t* at) {
        bool ok = channel0.holds(rawSampleAt<Bits, Little>(at));
        if constexpr (Stereo) ok = ok & channel1.holds(rawSampleAt<Bits, Little>(at + second));
        return static_cast<std::uint32_t>(ok);
    };
    // A group's results as the bits of one word: one branch per group.
    constexpr std::uint32_t kGroup = 8;
    std::uint32_t j = 0;
    for (; positions - j >= kGroup; j += kGroup) {
        std::uint32_t passed = 0;
        for (std::uint32_t k = 0; k < kGroup; ++k) passed |= fits(bytes + j + k) << k;
        if (passed != 0) return j + static_cast<std::uint32_t>(std::countr_zero(passed));
    }
    for (; j < positions; ++j)
        if (fits(bytes + j)) return j;
    return positions;
}

} // namespace pcmwalk
