/*
 * Gathers audio parameters from fixed defaults, a track or the user's options, and fills gaps from
 * another set. Since 0 and empty text mean unset, fromOptions() has to run before complete(),
 * which then supplies what the options left open. For AAC, the decoder configuration overrules the
 * sample entry, and a replacement can be built when it is lost. The raw esds block and the parsed
 * esDescriptor describe the same thing and are written together.
 */
#include "movie/AudioParams.h"

#include "core/Options.h"
#include "movie/AudioSpecificConfig.h"
#include "movie/VideoClass.h"
#include "movie/esds_copy.h"

void AudioParams::setDefaults()
{
    channels = 2;
    sampleRate = 48000;
    sampleSize = 16;
    tracks = 1;
}

void AudioParams::fromTrack(const QTTrack* track)
{
    if (!track) return;
    codec = codecText(track->format);
    channels = track->channels;
    sampleRate = static_cast<std::int32_t>(track->sampleRate);
    sampleSize = track->sampleBits;
    esdsLength = copyEsds(*track, esds);
    esDescriptor = track->esDescriptor;
    avcC = track->avcC;
    hvcC = track->hvcC;
    // Has to come last: it needs the codec and esDescriptor set above and corrects the channels
    // and rate taken from the sample entry.
    if (family() == CodecFamily::Aac) takeAacConfig();
}

void AudioParams::takeAacConfig()
{
    const std::optional<AudioSpecificConfig> config = readAudioSpecificConfig(aacConfigBytes());
    // Without a readable configuration the sample entry's values stand.
    if (!config) return;
    // The decoder follows the configuration, not the sample entry.
    if (config->channels != 0) channels = static_cast<std::int32_t>(config->channels);
    // An entry rate twice the configuration's is that of implicit SBR.
    const auto rate = static_cast<std::int64_t>(config->sampleRate);
    // With 24000 configured, an entry of 48000 stays, but 44100 becomes 24000.
    if (sampleRate != rate && sampleRate != 2 * rate) sampleRate = static_cast<std::int32_t>(rate);
}

bool AudioParams::useDefaultAacConfig()
{
    // Checked before the casts, which would turn a negative value into a huge unsigned one.
    if (channels <= 0 || sampleRate <= 0) return false;
    const auto config = aacLcConfig(static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(sampleRate));
    if (!config) return false;
    // ES descriptor (id 1) > decoder configuration (AAC, audio stream) >
    // the two configuration bytes; predefined sync layer 2 (MP4).
    const std::uint8_t payload[] = {0x03, 25, 0x00, 0x01, 0x00, 0x04, 17, 0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0x05, 2, (*config)[0], (*config)[1], 0x06, 1, 0x02};
    // The lengths in the payload nest: each counts the descriptors inside it, so a longer inner
    // one means raising the outer lengths as well.
    std::copy(std::begin(payload), std::end(payload), esds);
    esdsLength = static_cast<std::int32_t>(sizeof payload);
    // Start from an empty descriptor so that nothing of the former one survives, then mirror the
    // payload; aacConfigBytes() reads this copy, not the raw block.
    esDescriptor = QTEsDescriptor{};
    esDescriptor.esId = 1;
    esDescriptor.objectTypeIndication = 0x40;
    esDescriptor.streamType = 0x15;
    esDescriptor.decSpecificInfo.assign(config->begin(), config->end());
    esDescriptor.decSpecificInfoLength = 2;
    esDescriptor.slPredefined = 2;
    return true;
}

void AudioParams::fromOptions(const Options& options)
{
    // Unlike the numbers below, codec keeps its earlier text when its option is missing.
    if (options.isSet("af")) codec = fourCharacters(options.getValue("af"));
    channels = options.getInt("ac", 0);
    sampleRate = options.getInt("ar", 0);
    sampleSize = options.getInt("ab", 0);
    tracks = options.getInt("at", 0);
}

void AudioParams::complete(const AudioParams& other)
{
    if (codec.empty()) codec = other.codec;
    if (channels == 0) channels = other.channels;
    if (sampleRate == 0) sampleRate = other.sampleRate;
    if (sampleSize == 0) sampleSize = other.sampleSize;
    if (tracks == 0) tracks = other.tracks;
    // One test decides for block and descriptor, so the two can't come from different sources.
    if (esdsLength == 0) {
        esdsLength = copyEsds(other.esds, other.esdsLength, esds);
        esDescriptor = other.esDescriptor;
    }
    if (dataStart == 0) dataStart = other.dataStart;
}
