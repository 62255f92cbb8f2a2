#include "analysers/AacFrameWalker.h"

bool AacFrameWalker::ready(const AacDecoder::Config& config)
{
    if (m_decoder && config == m_config) {
        m_reused = true;
        return true;
    }
    return open(config);
}

bool AacFrameWalker::open(const AacDecoder::Config& config)
{
    // Opening and initialising is what costs (FAAD2 builds its tables), so
    // it happens once per configuration, or when a walk needs a decoder that
    // has seen no frame.
    m_reused = false;
    m_decoder = std::make_unique<AacDecoder>();
    if (!m_decoder->init(config)) {
        m_decoder.reset();
        return false;
    }
    m_config = config;
    return true;
}

void AacFrameWalker::walk(const std::uint8_t* bytes, std::uint32_t size, std::int64_t offset,
    std::vector<std::int64_t>& boundaries)
{
    if (!m_decoder) return;
    if (m_reused) m_decoder->reset();
    const bool used = m_decoder->used();
    const std::uint8_t stopError = walkFrames(*m_decoder, bytes, size, offset, boundaries);
    // A frame refused only because of what the decoder saw before this walk
    // would have been taken by a fresh decoder: walk again with one.
    if (used && dependsOnEarlierFrames(stopError) && open(AacDecoder::Config(m_config)))
        walkFrames(*m_decoder, bytes, size, offset, boundaries);
}

std::uint8_t AacFrameWalker::walkFrames(AacDecoder& decoder, const std::uint8_t* bytes, std::uint32_t size,
    std::int64_t offset, std::vector<std::int64_t>& boundaries)
{
    boundaries.clear();
    boundaries.push_back(offset);
    std::uint32_t consumed = 0;
    while (consumed < size) {
        const std::uint32_t left = size - consumed;
        // FAAD2 takes a writable pointer but does not write the input.
        const AacDecoder::Frame frame = decoder.decodeFrame(const_cast<std::uint8_t*>(bytes) + consumed, left);
        // The decoder's count is not trusted beyond the bytes it was given.
        if (frame.consumed == 0 || frame.consumed > left) return frame.error;
        consumed += static_cast<std::uint32_t>(frame.consumed);
        boundaries.push_back(offset + consumed);
        if (boundaries.size() >= maxBoundaries) break;
    }
    return 0;
}
