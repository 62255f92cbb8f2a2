#include "analysers/audio/aac/AacFrameWalker.h"

namespace {
// Ids of the channel elements a raw AAC frame may begin with: SCE, CPE, LFE.
bool isChannelElement(std::uint8_t id)
{
    return id == 0 || id == 1 || id == 3;
}

std::uint8_t firstElementId(std::uint8_t firstByte)
{
    return static_cast<std::uint8_t>(firstByte >> 5);
}
}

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
    ++m_opened;
    m_decoder = std::make_unique<AacDecoder>();
    if (!m_decoder->init(config)) {
        m_decoder.reset();
        return false;
    }
    m_config = config;
    m_head = AacFrameHead(config);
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
    // would have been taken by a fresh decoder: walk again with one. It then
    // serves the walks after it: at every refused frame FAAD2 clears the
    // overlap of each channel and resets each SBR element the decoder ever
    // set up, so a decoder kept long costs more per walk than opening anew.
    if (used && dependsOnEarlierFrames(stopError) && !freshStopsAlike(stopError, bytes, offset, boundaries)
        && open(AacDecoder::Config(m_config)))
        walkFrames(*m_decoder, bytes, size, offset, boundaries);
}

bool AacFrameWalker::freshStopsAlike(std::uint8_t error, const std::uint8_t* bytes, std::int64_t offset,
    const std::vector<std::int64_t>& boundaries)
{
    // The usual end of a walk that runs from audio into video: after frames
    // of this walk, a frame whose first channel element is of another kind
    // than the first frame's. The decoder keeps the kind of each element
    // slot from the first frame that filled it, so a fresh decoder, having
    // decoded this walk's first frame, refuses that frame the same way.
    if (error != elementChangeError || boundaries.size() < 2) return false;
    const std::uint8_t first = firstElementId(bytes[0]);
    const std::uint8_t last = firstElementId(bytes[boundaries.back() - offset]);
    return isChannelElement(first) && isChannelElement(last) && first != last;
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
