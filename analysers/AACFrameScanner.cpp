#include "analysers/AACAnalyser.h"

#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"

#include <algorithm>

std::int32_t AACAnalyser::scanFrames(ScanBuffer& input, std::int64_t offset, std::uint32_t maxBytes,
    std::vector<std::int64_t>& boundaries)
{
    const AacDecoder::Config config = AacDecoder::configOf(m_movie->audio);
    if (!m_walker.ready(config)) {
        VANTREL_LOG(Logger::ERROR, "NeAACDecInit2 error");
        return -1;
    }
    // Only bytes really read: a frame never reaches past the end of the input.
    const ScanBlock block =
        input.readBlock(static_cast<std::uint64_t>(offset), std::min(maxBytes, maxScanBytes), m_frameBytes);
    const std::span<const std::uint8_t> bytes(block.data(), block.size());
    if (!m_walkAhead || !m_walkAhead->take(config, offset, bytes, boundaries))
        m_walker.walk(block.data(), block.size(), offset, boundaries);
    return static_cast<std::int32_t>(boundaries.back() - offset);
}
