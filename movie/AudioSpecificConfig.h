#pragma once
// The head of an MPEG-4 AudioSpecificConfig: where AAC keeps its object
// type, channel layout and sample rate. An MP4 sample entry may hold only
// template values (2 channels) for them. Read here once for every user: the
// movie's parameters, the reference checks and the AAC analysers.

#include <cstdint>
#include <array>
#include <optional>
#include <span>

// The samplingIndex whose rate follows in 24 bits.
inline constexpr std::uint32_t explicitRateIndex = 15;

// Why a head is no usable configuration.
enum class AudioSpecificConfigRefusal {
    None,
    EndsEarly, // the bytes end before the head does
    NoRate,    // a reserved rate index, or an explicit rate of 0
    NoObject,  // object type 0, which no decoder opens
};

struct AudioSpecificConfig {
    // The core's object type, past an explicit SBR or PS signal.
    std::uint32_t audioObjectType = 0;
    // As written first: the core's rate, or explicitRateIndex.
    std::uint32_t samplingIndex = 0;
    // The rate the decoder puts out: the extension rate with explicit SBR.
    std::uint32_t sampleRate = 0;
    // As written; 0 also when the bytes end before it.
    std::uint32_t channelConfiguration = 0;
    // 0 when the layout is in a program config element, not the head.
    std::uint32_t channels = 0;
    // The object type took the escape (31) and 6 more bits.
    bool escapedObjectType = false;
    AudioSpecificConfigRefusal refusal = AudioSpecificConfigRefusal::None;
    bool operator==(const AudioSpecificConfig&) const = default;
};

// Whatever the bytes tell, even of a head that is refused; the fields the
// bytes end before read 0.
AudioSpecificConfig readAudioSpecificConfigHead(std::span<const std::uint8_t> bytes);

// Nothing when the bytes end before the head does or name no valid rate.
std::optional<AudioSpecificConfig> readAudioSpecificConfig(std::span<const std::uint8_t> bytes);

// The two-byte head of an AAC-LC configuration for `channels` (1 to 6, or 8)
// at `sampleRate`, one of the standard rates; nothing for any other.
std::optional<std::array<std::uint8_t, 2>> aacLcConfig(std::uint32_t channels, std::uint32_t sampleRate);
