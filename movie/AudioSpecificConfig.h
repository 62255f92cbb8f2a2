#pragma once
// The head of an MPEG-4 AudioSpecificConfig: where AAC keeps its channel
// layout and sample rate. An MP4 sample entry may hold only template values
// (2 channels) for them.

#include <cstdint>
#include <array>
#include <optional>
#include <span>

struct AudioSpecificConfig {
    std::uint32_t audioObjectType = 0;
    // The rate the decoder puts out: the extension rate with explicit SBR.
    std::uint32_t sampleRate = 0;
    // 0 when the layout is in a program config element, not the head.
    std::uint32_t channels = 0;
};

// Nothing when the bytes end before the head does or name no valid rate.
std::optional<AudioSpecificConfig> readAudioSpecificConfig(std::span<const std::uint8_t> bytes);

// The two-byte head of an AAC-LC configuration for `channels` (1 to 6, or 8)
// at `sampleRate`, one of the standard rates; nothing for any other.
std::optional<std::array<std::uint8_t, 2>> aacLcConfig(std::uint32_t channels, std::uint32_t sampleRate);
