/*
 * Reads a gap's bytes and, if they came whole, walks them as AAC-LC, first as mono and then as
 * stereo. A layout fits when the frame boundaries run to the gap's last byte. A counter kept
 * across calls limits the looks, and a hit uses up the rest.
 */
#include "analysers/audio/handover/ForeignAacCheck.h"

#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/AudioParams.h"
#include "movie/AudioSpecificConfig.h"

#include <algorithm>

void ForeignAacCheck::look(ScanBuffer& input, std::int64_t start, std::int64_t size, const AudioParams& audio)
{
    if (m_looked >= gapsLooked || start < 0 || size <= 0) return;
    ++m_looked;
    const std::int64_t walked = std::min<std::int64_t>(size, AacFrameWalker::maxScanBytes);
    const ScanBlock gap = input.viewBlock(static_cast<std::uint64_t>(start), walked, m_bytes);
    // A whole gap only: a gap cut short by the walk's reach is not judged.
    if (static_cast<std::int64_t>(gap.size()) != size) return;
    const auto rate = static_cast<std::uint32_t>(std::max(audio.sampleRate, 0));
    // The recording may hold another channel count than the reference.
    bool aac = false;
    for (const std::uint32_t channels : {1u, 2u})
        aac = aac || walksAsAac({gap.data(), gap.size()}, channels, rate);
    if (!aac) return;
    // Filling the counter makes the guard at the top turn away later calls, so one object warns at
    // most once.
    m_looked = gapsLooked;
    VANTREL_LOG(Logger::WARNING, "the reference's audio (" << audio.codec
                                     << ") does not fit the recording: the sound at " << start << " ("
                                     << size << " bytes) is AAC frames; repair with a reference whose audio is AAC");
}

bool ForeignAacCheck::walksAsAac(std::span<const std::uint8_t> bytes, std::uint32_t channels, std::uint32_t sampleRate)
{
    const auto head = aacLcConfig(channels, sampleRate);
    if (!head) return false;
    const AacDecoder::Config config{{head->begin(), head->end()}, sampleRate, static_cast<unsigned char>(channels)};
    // The head test runs only once the walker is ready; the clamp keeps first() within a short
    // span.
    if (!m_walker.ready(config) || !m_walker.mayStartFrame(bytes.first(std::min<std::size_t>(bytes.size(), AacFrameHead::usefulBytes))))
        return false;
    m_boundaries.clear();
    m_walker.walk(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0, m_boundaries);
    // The walk counts from 0, so the last boundary must equal the size; two boundaries are too
    // few, three pass.
    return m_boundaries.size() > leastFrames && m_boundaries.back() == static_cast<std::int64_t>(bytes.size());
}
