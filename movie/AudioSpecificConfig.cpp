/*
 * Reads the head of an AAC configuration bit by bit and writes the two-byte form of it. The order
 * of the reads is the format itself: object type, rate index, channel configuration, then the
 * extension's rate and the core's type if SBR or PS is signalled. The head reader keeps what it
 * could read and notes a reason for refusal; readAudioSpecificConfig() turns any such reason into
 * no result. aacLcConfig() goes the opposite way by searching the same tables, so their order
 * matters in both directions.
 */
#include "movie/AudioSpecificConfig.h"

#include "core/bit_reader.h"

#include <algorithm>
#include <array>

namespace {
// The position is the coded index: 3 is 48000. Indexes 13 and 14 have no entry and give rate 0.
constexpr std::array<std::uint32_t, 13> kSampleRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
    16000, 12000, 11025, 8000, 7350};
// Channels per channelConfiguration; 0: none given or reserved.
constexpr std::array<std::uint32_t, 16> kChannels = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, 0};
constexpr std::uint32_t kEscapeObjectType = 31;
constexpr std::uint32_t kSbr = 5;
constexpr std::uint32_t kPs = 29;

std::uint32_t readObjectType(BitReader& bits, bool* escaped = nullptr)
{
    const std::uint32_t type = bits.readBits(5);
    if (escaped != nullptr) *escaped = type == kEscapeObjectType;
    // The escape adds 6 bits to 32, so escaped types run from 32 to 95; six bits holding 10 mean
    // type 42.
    return type == kEscapeObjectType ? 32 + bits.readBits(6) : type;
}

// 0 for a reserved index, or one the bytes ended in.
std::uint32_t rateOf(BitReader& bits, std::uint32_t index)
{
    if (!bits.ok()) return 0;
    if (index == explicitRateIndex) return bits.readBits(24);
    return index < kSampleRates.size() ? kSampleRates[index] : 0;
}

std::uint32_t readSampleRate(BitReader& bits)
{
    // The index is read before rateOf() starts, so its ok() check covers this read too.
    return rateOf(bits, bits.readBits(4));
}
}

AudioSpecificConfig readAudioSpecificConfigHead(std::span<const std::uint8_t> bytes)
{
    // Far more than any head needs; the bit count stays in range.
    const std::size_t used = std::min<std::size_t>(bytes.size(), 64);
    BitReader bits(bytes.data(), static_cast<std::uint32_t>(used * 8));
    AudioSpecificConfig config;
    config.audioObjectType = readObjectType(bits, &config.escapedObjectType);
    config.samplingIndex = bits.readBits(4);
    config.sampleRate = rateOf(bits, config.samplingIndex);
    const std::uint32_t channelConfiguration = bits.readBits(4);
    // Told even where the head ends past it.
    config.channelConfiguration = bits.ok() ? channelConfiguration : 0;
    // Four bits can't exceed 15, so the index stays inside the 16 entries.
    config.channels = kChannels[config.channelConfiguration];
    // The extension's rate replaces the core's, while samplingIndex keeps the core's. Type 5 with
    // index 6 (24000), then index 3 and type 2, ends as type 2 at 48000.
    if (config.audioObjectType == kSbr || config.audioObjectType == kPs) {
        config.sampleRate = readSampleRate(bits);
        config.audioObjectType = readObjectType(bits);
    }
    // Tested first, because bytes that end early can also leave a rate of 0, which would otherwise
    // be reported as NoRate.
    if (!bits.ok()) {
        config.refusal = AudioSpecificConfigRefusal::EndsEarly;
    } else if (config.sampleRate == 0) {
        config.refusal = AudioSpecificConfigRefusal::NoRate;
    } else if (config.audioObjectType == 0) {
        config.refusal = AudioSpecificConfigRefusal::NoObject;
    }
    return config;
}

std::optional<AudioSpecificConfig> readAudioSpecificConfig(std::span<const std::uint8_t> bytes)
{
    const AudioSpecificConfig config = readAudioSpecificConfigHead(bytes);
    if (config.refusal != AudioSpecificConfigRefusal::None) return std::nullopt;
    return config;
}

std::optional<std::array<std::uint8_t, 2>> aacLcConfig(std::uint32_t channels, std::uint32_t sampleRate)
{
    constexpr std::uint32_t aacLc = 2;
    const auto rate = std::find(kSampleRates.begin(), kSampleRates.end(), sampleRate);
    // The first channelConfiguration of that count: 1 to 6 as they are, 8 as 7.
    const auto layout = std::find(kChannels.begin() + 1, kChannels.begin() + 8, channels);
    // The search covers entries 1 to 7 only, so the end of that stretch means not found. A count
    // of 7, listed at entry 11, is refused.
    if (rate == kSampleRates.end() || channels == 0 || layout == kChannels.begin() + 8) return std::nullopt;
    const auto rateIndex = static_cast<std::uint32_t>(rate - kSampleRates.begin());
    const auto configuration = static_cast<std::uint32_t>(layout - kChannels.begin());
    // 48000 with 2 channels: rate index 3 and configuration 2 give 0x11, 0x90. The rate index
    // straddles the bytes, its lowest bit going to the top of the second.
    return std::array<std::uint8_t, 2>{static_cast<std::uint8_t>((aacLc << 3) | (rateIndex >> 1)),
        static_cast<std::uint8_t>(((rateIndex & 1) << 7) | (configuration << 3))};
}
