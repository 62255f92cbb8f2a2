#include "analysers/AACAnalyser.h"

#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"

#include <algorithm>

AacDecoder* AACAnalyser::decoderFor(const AudioParams& audio, bool fresh)
{
    AacDecoder::Config config = AacDecoder::configOf(audio);
    if (!fresh && m_decoder && config == m_decoderConfig) {
        m_decoder->reset();
        return m_decoder.get();
    }
    // Opening and initialising is what costs (FAAD2 builds its tables), so
    // it happens once per configuration, or when a walk needs a decoder that
    // has seen no frame.
    m_decoder = std::make_unique<AacDecoder>();
    if (!m_decoder->init(config)) {
        m_decoder.reset();
        return nullptr;
    }
    m_decoderConfig = std::move(config);
    return m_decoder.get();
}

std::int32_t AACAnalyser::scanFrames(ScanBuffer& input, std::int64_t offset, std::uint32_t maxBytes,
    std::vector<std::int64_t>& boundaries)
{
    AacDecoder* decoder = decoderFor(m_movie->audio, false);
    if (!decoder) {
        VANTREL_LOG(Logger::ERROR, "NeAACDecInit2 error");
        return -1;
    }
    ScanBlock block =
        input.readBlock(static_cast<std::uint64_t>(offset), std::min(maxBytes, maxScanBytes), m_frameBytes);
    const bool reused = decoder->used();
    const std::uint8_t stopError = walkFrames(*decoder, block, offset, boundaries);
    // A frame refused only because of what the decoder saw before this walk
    // would have been taken by a fresh decoder: walk again with one.
    if (reused && dependsOnEarlierFrames(stopError)) {
        decoder = decoderFor(m_movie->audio, true);
        if (decoder) walkFrames(*decoder, block, offset, boundaries);
    }
    return static_cast<std::int32_t>(boundaries.back() - offset);
}

std::uint8_t AACAnalyser::walkFrames(AacDecoder& decoder, const ScanBlock& block, std::int64_t offset,
    std::vector<std::int64_t>& boundaries)
{
    // Only bytes really read: a frame never reaches past the end of the input.
    const std::uint32_t limit = block.size();
    boundaries.clear();
    boundaries.push_back(offset);
    std::uint32_t consumed = 0;
    while (consumed < limit) {
        const std::uint32_t left = limit - consumed;
        // FAAD2 takes a writable pointer but does not write the input.
        const AacDecoder::Frame frame = decoder.decodeFrame(const_cast<std::uint8_t*>(block.data()) + consumed, left);
        // The decoder's count is not trusted beyond the bytes it was given.
        if (frame.consumed == 0 || frame.consumed > left) return frame.error;
        consumed += static_cast<std::uint32_t>(frame.consumed);
        boundaries.push_back(offset + consumed);
        if (boundaries.size() >= maxBoundaries) break;
    }
    return 0;
}
