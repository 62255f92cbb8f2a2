#include "analysers/audio/handover/AacGapHandover.h"

#include "core/file_buffer.h"
#include "movie/OutputMovie.h"

#include <algorithm>

namespace {
// How far into a gap its sound is looked for behind bytes that are none:
// more than the data chunks a device writes between pictures and sound.
constexpr std::int64_t kLateChunkReach = 0x10000;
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
    std::int64_t framed = walk(input, start, frame);
    if (!m_rules.walksOn && framed != frame && frameInsideAudio(input, start, frame)) return {start, true};
    if (framed == start) {
        // Bytes that are no sound (a data sample no rule tells) may stand
        // before the gap's sound, whose chunk ends where the frame starts.
        const std::int64_t chunk = chunkEndingAt(input, start, frame, false);
        if (chunk < frame) framed = walk(input, chunk, frame);
    }
    handOverWalked(input);
    return {framed};
}

std::int64_t AacGapHandover::chunkEndingAt(ScanBuffer& input, std::int64_t start, std::int64_t frame, bool trailing)
{
    const std::int64_t last = std::min(frame, start + kLateChunkReach);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(last - start, 0)) + AacFrameHead::usefulBytes);
    const std::uint32_t got = input.read(bytes.data(), static_cast<std::uint64_t>(start),
        static_cast<std::uint32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), frame - start)));
    std::vector<std::int64_t> frames;
    for (std::int64_t at = start + 1; at < last; ++at) {
        const auto from = static_cast<std::size_t>(at - start);
        if (from >= got) break;
        const std::span<const std::uint8_t> head(bytes.data() + from, std::min<std::size_t>(got - from, AacFrameHead::usefulBytes));
        if (!m_aac.headRules().opensWithLeadElement(head)) continue;
        const auto limit = static_cast<std::uint32_t>(std::min<std::int64_t>(frame - at, AacGapAudio::maxScanBytes));
        m_aac.walkFrames(input, at, limit, frames);
        if (frames.size() >= 2 && frames.back() == frame) return at;
        // After the last picture the input may end inside a frame: three
        // frames in a row that end within a frame of it are the sound.
        if (trailing && frames.size() >= 4 && frame - frames.back() < m_aac.largestFrameBytes()) return at;
    }
    return frame;
}

std::int64_t AacGapHandover::handOverTrailing(ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    std::int64_t framed = walk(input, start, end);
    if (framed == start) {
        const std::int64_t chunk = chunkEndingAt(input, start, end, true);
        if (chunk < end) framed = walk(input, chunk, end);
    }
    handOverWalked(input);
    return framed;
}

bool AacGapHandover::framesFill(ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    if (end <= start || end - start > AacGapAudio::maxScanBytes) return false;
    m_aac.walkFrames(input, start, static_cast<std::uint32_t>(end - start), m_boundaries);
    return m_boundaries.size() >= 2 && m_boundaries.back() == end;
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
    if (framed >= end || !m_aac.stoppedAtLimit(m_boundaries, AacGapAudio::maxScanBytes)) return framed;
    // A gap of more audio than one walk holds: the rest is walked on from
    // the last frame, or it would be lost.
    return framed + m_aac.walkGap(input, framed, end - framed, [&](std::int64_t offset, std::int64_t size) {
        m_boundaries.push_back(offset + size);
    });
}

void AacGapHandover::handOverWalked(ScanBuffer& input)
{
    for (std::size_t i = 0; i + 1 < m_boundaries.size(); ++i)
        handOverFrame(input, m_boundaries[i], m_boundaries[i + 1] - m_boundaries[i]);
}

void AacGapHandover::handOverFrame(ScanBuffer& input, std::int64_t offset, std::int64_t size)
{
    if (!m_rules.logsAfter) m_rules.logFrame(offset, size);
    m_movie.addDecodedAudioFrame(input, static_cast<std::uint64_t>(offset), static_cast<std::int32_t>(size));
    if (m_rules.logsAfter) m_rules.logFrame(offset, size);
}

bool AacGapHandover::frameInsideAudio(ScanBuffer& input, std::int64_t start, std::int64_t frame)
{
    const std::int64_t walked
        = std::min<std::int64_t>(frame - start + m_aac.largestFrameBytes(), AacGapAudio::maxScanBytes);
    std::vector<std::int64_t> frames;
    m_aac.walkFrames(input, start, static_cast<std::uint32_t>(walked), frames);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i)
        if (frames[i] < frame && frame < frames[i + 1]) return true;
    return false;
}
