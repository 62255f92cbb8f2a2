#pragma once
// A data track each of whose samples stands right before a sample of another
// track and tells that sample's size and track (some cameras write one before
// every picture, sound frame and sensor record). Learnt from the reference's
// samples and the sample right after each; at a position of a recording it
// tells a descriptor of the track and what it says of the sample after it.

#include "movie/DataSampleRule.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class SampleDescriptorRule {
public:
    using Head = DataSampleRule::Head;
    static constexpr std::size_t kHeadBytes = DataSampleRule::kHeadBytes;

    // A reference sample of the track: its size and head, and the sample
    // that follows it without a gap (its track index and size), if any.
    struct Learnt {
        std::uint32_t size = 0;
        Head head{};
        bool followed = false;
        std::uint32_t nextTrack = 0;
        std::uint32_t nextSize = 0;
    };
    // What a descriptor says of the sample after it: its size, and its
    // track unless the descriptor names one the reference's do not.
    struct Described {
        std::optional<std::uint32_t> track;
        std::uint32_t size;
    };

    // The rule, when the track's samples are nearly all of one size (those a
    // file opens with aside) and every one of that size that is followed
    // tells the follower's size at one place of its head and its track by
    // one byte; none otherwise.
    static std::optional<SampleDescriptorRule> learn(std::span<const Learnt> samples);

    // Every descriptor's size.
    std::uint32_t size() const { return m_size; }
    // What the descriptor that starts with `head` says; none when no
    // descriptor of the track starts there, or when the size it tells is
    // beyond twice the largest the reference shows for that track (for a
    // track it does not name, for any).
    std::optional<Described> describedAt(std::span<const std::uint8_t> head) const;

private:
    struct Kind {
        std::uint8_t value;
        std::uint32_t track;
        std::uint32_t largest;
    };
    SampleDescriptorRule() = default;
    bool learnFields(const std::vector<const Learnt*>& followed);
    bool learnKinds(const std::vector<const Learnt*>& followed);
    void learnFixedBytes(std::span<const Learnt> samples);

    std::uint32_t m_size = 0;
    std::size_t m_sizeAt = 0;
    std::size_t m_kindAt = 0;
    std::vector<Kind> m_kinds;
    Head m_pattern{};
    std::array<bool, kHeadBytes> m_fixed{};
};
