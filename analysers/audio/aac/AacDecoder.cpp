#include "analysers/audio/aac/AacDecoder.h"

#include "movie/AudioParams.h"
#include "movie/AudioSpecificConfig.h"

#include <malloc.h>
#include <neaacdec.h>

#include <algorithm>
#include <array>
#include <optional>

namespace {
// FAAD2's codes for a frame that does not fit the frames before it: SBR
// called without being initialised, unexpected channel configuration
// change, first SBR frame not the first AAC frame, MAIN prediction not
// initialised.
constexpr std::uint8_t kStatefulErrors[] = {20, elementChangeError, 23, 33};

// FAAD2 allocates its buffers and tables at every open and frees them at
// every close, and a walk needing a fresh decoder opens one. Freed memory at
// the top of the heap is kept for the next open rather than given back to
// the system, to be faulted in and cleared again a moment later.
// Without the reference's configuration the movie declares AAC-LC at the
// track's channels and rate: its frames are looked for as such. Nothing
// where the reference gives one, or the channels or rate are unknown.
std::optional<std::array<std::uint8_t, 2>> standInConfig(const AudioParams& audio)
{
    if (!audio.aacConfigBytes().empty() || audio.channels <= 0 || audio.sampleRate <= 0) return std::nullopt;
    return aacLcConfig(static_cast<std::uint32_t>(audio.channels), static_cast<std::uint32_t>(audio.sampleRate));
}

NeAACDecHandle openDecoder()
{
    constexpr int kKeptBytes = 64 << 20;
    static const bool kept = mallopt(M_TRIM_THRESHOLD, kKeptBytes) == 1;
    (void)kept;
    return NeAACDecOpen();
}
}

bool dependsOnEarlierFrames(std::uint8_t error)
{
    return std::find(std::begin(kStatefulErrors), std::end(kStatefulErrors), error) != std::end(kStatefulErrors);
}

AacDecoder::Config AacDecoder::configOf(const AudioParams& audio)
{
    Config config;
    if (const std::optional<std::array<std::uint8_t, 2>> lc = standInConfig(audio))
        config.specificInfo.assign(lc->begin(), lc->end());
    else
        config.specificInfo.assign(audio.aacConfigBytes().begin(), audio.aacConfigBytes().end());
    config.sampleRate = static_cast<unsigned long>(audio.sampleRate);
    config.channels = static_cast<unsigned char>(audio.channels);
    return config;
}

bool AacDecoder::describes(const Config& config, const AudioParams& audio)
{
    // Asked before every walk: compared in place, nothing copied.
    if (config.sampleRate != static_cast<unsigned long>(audio.sampleRate)
        || config.channels != static_cast<unsigned char>(audio.channels))
        return false;
    if (const std::optional<std::array<std::uint8_t, 2>> lc = standInConfig(audio))
        return std::ranges::equal(*lc, config.specificInfo);
    return std::ranges::equal(audio.aacConfigBytes(), config.specificInfo);
}

AacDecoder::AacDecoder()
    : m_handle(openDecoder())
{
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(m_handle);
    // Only frame boundaries are wanted: float output spares the rounding of
    // every sample to 16 bits, and the format changes no frame's decoding.
    config->outputFormat = FAAD_FMT_FLOAT;
    config->downMatrix = 0;
    NeAACDecSetConfiguration(m_handle, config);
}

AacDecoder::~AacDecoder()
{
    NeAACDecClose(m_handle);
}

bool AacDecoder::init(const Config& config)
{
    std::vector<std::uint8_t> specificInfo = config.specificInfo;
    unsigned long sampleRate = config.sampleRate;
    unsigned char channels = config.channels;
    return NeAACDecInit2(m_handle, specificInfo.data(), static_cast<unsigned long>(specificInfo.size()), &sampleRate,
               &channels)
        >= 0;
}

AacDecoder::Frame AacDecoder::decodeFrame(std::uint8_t* data, std::uint32_t size)
{
    NeAACDecFrameInfo info {};
    NeAACDecDecode(m_handle, &info, data, size);
    m_used = true;
    m_tookBytes = m_tookBytes || info.bytesconsumed != 0;
    return {info.bytesconsumed, info.error};
}

void AacDecoder::reset()
{
    // Over noise nearly every walk ends at its first frame, taking nothing:
    // then there is nothing to reset, and a reset costs half a decode.
    if (!m_tookBytes) return;
    NeAACDecPostSeekReset(m_handle, 0);
    m_tookBytes = false;
}
