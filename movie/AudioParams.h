#pragma once
// The audio parameters with which a repaired movie is written and with which
// the analysers judge the input. 0, the empty text and an empty configuration
// block mean unset.

#include "qt/codec_table.h"
#include "qt/records.h"

#include <cstdint>
#include <span>
#include <string>

class Options;

struct AudioParams {
    static constexpr std::int32_t esdsCapacity = 8192;

    AudioParams() = default;
    ~AudioParams() = default;

    void setDefaults();
    // Nothing for a null track.
    void fromTrack(const QTTrack* track);
    // Writes every field the audio options cover; an option not given writes 0.
    void fromOptions(const Options& options);
    // Fills only the fields still unset.
    void complete(const AudioParams& other);
    void print(std::uint32_t level) const;
    // The AAC decoder configuration (AudioSpecificConfig) as the esds holds it.
    std::span<const std::uint8_t> aacConfigBytes() const
    {
        return slotBytes(esDescriptor.decSpecificInfo, esDescriptor.decSpecificInfoLength);
    }
    // AAC's channel count and sample rate from its AudioSpecificConfig,
    // where the sample entry may hold template values.
    void takeAacConfig();
    // An AAC-LC decoder configuration for the known channels and sample
    // rate, for a track whose own is lost; false when they name none.
    bool useDefaultAacConfig();
    CodecFamily family() const { return codecFamily(codec); }

    std::string codec;
    std::int32_t channels = 0;
    std::int32_t sampleRate = 0;
    std::int32_t sampleSize = 0;
    std::int32_t tracks = 0;
    std::uint8_t esds[esdsCapacity]{};
    std::int32_t esdsLength = 0;
    QTAvcConfig avcC{};
    QTEsDescriptor esDescriptor{};
    QTHevcConfig hvcC{};
    std::uint8_t dataStart = 0;  // first byte of a reference audio chunk; 0 = none
};
