#include "analysers/audio/handover/AacGapHandover.h"

#include "core/file_buffer.h"
#include "movie/OutputMovie.h"

#include <algorithm>

namespace {
// The longest AAC frame a walk meets.
constexpr std::int64_t kLargestFrame = 0x2000;
}

AacGapHandover::AacGapHandover(OutputMovie& movie, const ScanSettings& settings, const AacGapRules& rules)
    : m_movie(movie)
    , m_rules(rules)
    , m_runs {rules.video}
    , m_aac(movie, settings)
{
}

void AacGapHandover::tookVideo(const ScanBuffer& input, std::int64_t position)
{
    m_aac.tookVideoRun(input, position, m_runs);
}

GapHandedOver AacGapHandover::handOverGap(ScanBuffer& input, std::int64_t start, std::int64_t frame)
{
    const std::int64_t framed = walk(input, start, frame);
    if (!m_rules.walksOn && framed != frame && frameInsideAudio(input, start, frame)) return {start, true};
    handOverWalked(input);
    return {framed};
}

std::int64_t AacGapHandover::framesBehindLead(ScanBuffer& input, std::int64_t start, std::int64_t frame,
    std::int64_t maxLead)
{
    const std::int64_t last = std::min(start + maxLead, frame - 1);
    for (std::int64_t at = start + 1; at <= last; ++at) {
        // The cheap test of the head first: a walk is tried only where a frame may open.
        const ScanBlock head = input.readBlock(static_cast<std::uint64_t>(at), AacFrameHead::usefulBytes);
        if (!opensWithLeadElement({head.data(), head.size()})) continue;
        // Frames that end exactly where the picture starts are the gap's sound.
        if (walk(input, at, frame) == frame) return at;
    }
    return start;
}

std::int64_t AacGapHandover::handOverTrailing(ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    const std::int64_t framed = walk(input, start, end);
    handOverWalked(input);
    return framed;
}

std::int64_t AacGapHandover::walk(ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    m_boundaries.clear();
    if (m_rules.walksOn) {
        const std::int64_t framed = m_aac.walkGap(input, start, end - start,
            [&](std::int64_t offset, std::int64_t size) {
                if (m_boundaries.empty()) m_boundaries.push_back(offset);
                m_boundaries.push_back(offset + size);
            });
        return start + framed;
    }
    const auto limit = static_cast<std::uint32_t>(std::min<std::int64_t>(end - start, AacGapAudio::maxScanBytes));
    m_aac.walkFrames(input, start, limit, m_boundaries);
    // Empty when the decoder cannot start.
    const std::int64_t framed = m_boundaries.empty() ? start : m_boundaries.back();
    if (framed >= end || !cutByWalkLimit(start, framed)) return framed;
    // A gap of more audio than one walk holds: the rest is walked on from
    // the last frame, or it would be lost.
    return framed + m_aac.walkGap(input, framed, end - framed, [&](std::int64_t offset, std::int64_t size) {
        m_boundaries.push_back(offset + size);
    });
}

bool AacGapHandover::cutByWalkLimit(std::int64_t start, std::int64_t framed) const
{
    // A walk that ends within one frame of its byte limit ended there, not
    // at bytes that are no frame.
    return m_boundaries.size() >= AacFrameWalker::maxBoundaries
        || framed > start + std::int64_t {AacGapAudio::maxScanBytes} - kLargestFrame;
}

void AacGapHandover::handOverWalked(ScanBuffer& input)
{
    for (std::size_t i = 0; i + 1 < m_boundaries.size(); ++i)
        handOverFrame(input, m_boundaries[i], m_boundaries[i + 1] - m_boundaries[i]);
}

void AacGapHandover::handOverFrame(ScanBuffer& input, std::int64_t offset, std::int64_t size)
{
    if (!m_rules.logsAfter) m_rules.logFrame(offset, size);
    m_movie.addAudioSample(input, static_cast<std::uint64_t>(offset), static_cast<std::int32_t>(size), 0xFFFFFFFFu);
    if (m_rules.logsAfter) m_rules.logFrame(offset, size);
}

bool AacGapHandover::frameInsideAudio(ScanBuffer& input, std::int64_t start, std::int64_t frame)
{
    const std::int64_t walked = std::min<std::int64_t>(frame - start + kLargestFrame, AacGapAudio::maxScanBytes);
    std::vector<std::int64_t> frames;
    m_aac.walkFrames(input, start, static_cast<std::uint32_t>(walked), frames);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i)
        if (frames[i] < frame && frame < frames[i + 1]) return true;
    return false;
}
