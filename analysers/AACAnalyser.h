#pragma once
// AAC audio: finds chunks of raw AAC frames with the FAAD2 decoder, which
// alone decides where a frame ends. The H.264 and H.265 analysers derive from
// it to cut the audio between their video samples with the same scanner.

#include "analysers/AacDecoder.h"
#include "analysers/StreamAnalyser.h"
#include "core/read_buffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ScanBlock;

class AACAnalyser : public StreamAnalyser {
public:
    AACAnalyser(OutputMovie* movie, ScanInfo* scanInfo);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    bool isActive() override;
    std::string name() override { return "AACAnalyser"; }

    // Decodes frame after frame from offset, within maxBytes (at most 8 MiB)
    // of the bytes the input really holds. boundaries becomes the start
    // offset and the end of each frame (at most 5000 entries). The bytes the
    // frames cover, or -1 (boundaries untouched) when the decoder cannot be
    // initialised with the movie's AudioSpecificConfig.
    std::int32_t scanFrames(ScanBuffer& input, std::int64_t offset, std::uint32_t maxBytes,
        std::vector<std::int64_t>& boundaries);

    static constexpr std::uint32_t maxScanBytes = 0x800000;
    static constexpr std::size_t maxBoundaries = 5000;

protected:
    // Hands every frame between neighbouring boundaries to the output movie,
    // each logged with `label`, offset and size right-aligned in the widths
    // given (0: no padding).
    void addFrames(ScanBuffer& input, const std::vector<std::int64_t>& boundaries, const char* label,
        int offsetWidth, int sizeWidth);

    // Last byte of the last chunk accepted; the probe refuses up to here.
    std::int64_t m_lastEnd = 0;

private:
    // The decoder for the audio configuration, reset for a new walk, or a
    // new one when fresh is set; null when FAAD2 refuses the configuration.
    AacDecoder* decoderFor(const AudioParams& audio, bool fresh);
    // Fills boundaries from offset; FAAD2's error code of the frame that
    // ended the walk (0 at the limit).
    static std::uint8_t walkFrames(AacDecoder& decoder, const ScanBlock& block, std::int64_t offset,
        std::vector<std::int64_t>& boundaries);

    std::unique_ptr<AacDecoder> m_decoder;
    AacDecoder::Config m_decoderConfig;
    ReadBuffer m_frameBytes;
};
