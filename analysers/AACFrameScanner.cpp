/*
 * Cuts a stretch of input into AAC frames and reports their boundaries. The bytes come from the
 * scan window or a fresh read, and the boundaries from a walk done ahead on other threads or,
 * failing that, from this analyser's own decoder.
 */
#include "analysers/AACAnalyser.h"

#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"

#include <algorithm>

const AacDecoder::Config& AACAnalyser::audioConfig()
{
    if (!AacDecoder::describes(m_audioConfig, m_movie->audio)) m_audioConfig = AacDecoder::configOf(m_movie->audio);
    return m_audioConfig;
}

std::int32_t AACAnalyser::scanFrames(ScanBuffer& input, std::int64_t offset, std::uint32_t maxBytes,
    std::vector<std::int64_t>& boundaries)
{
    const AacDecoder::Config& config = audioConfig();
    // Besides testing the configuration, this opens the decoder or marks it for a reset, so it has
    // to come before walk().
    if (!m_walker.ready(config)) {
        VANTREL_LOG(Logger::ERROR, "NeAACDecInit2 error");
        return -1;
    }
    // Only bytes really read: a frame never reaches past the end of the input.
    // The window's own bytes when it holds them all, as a read would give them.
    const auto at = static_cast<std::uint64_t>(offset);
    const std::uint32_t limit = std::min(maxBytes, maxScanBytes);
    std::uint32_t count = 0;
    const std::uint8_t* held = input.heldBlock(at, limit, count);
    // A head that cannot start a frame gives the result of a walk that stops at once, without
    // decoding: one boundary and 0 bytes.
    if (held != nullptr && !m_walker.mayStartFrame({held, std::min(count, AacFrameHead::usefulBytes)})) {
        boundaries.assign(1, offset);
        return 0;
    }
    ScanBlock block;
    if (held == nullptr) {
        block = input.readBlock(at, limit, m_frameBytes);
        held = block.data();
        count = block.size();
    }
    const std::span<const std::uint8_t> bytes(held, count);
    const bool walkedAhead = (m_walkAhead && m_walkAhead->take(config, offset, bytes, boundaries))
        || (m_candidateWalks && m_candidateWalks->take(config, offset, bytes, boundaries));
    if (!walkedAhead) m_walker.walk(held, count, offset, boundaries);
    // The first boundary is offset itself, so frames of 200 and 210 bytes give 410.
    return static_cast<std::int32_t>(boundaries.back() - offset);
}
