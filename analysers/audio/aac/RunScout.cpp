#include "analysers/audio/aac/RunScout.h"

#include "analysers/framing/AVC1Layout.h"
#include "analysers/framing/HEVCLayout.h"
#include "analysers/audio/aac/AacFrameHead.h"
#include "core/byte_helpers.h"

namespace {
// An H.265 unit's length field and header.
constexpr std::size_t kHevcHeadBytes = 6;
// The bytes a search for a plausible H.264 unit takes from its window
// before it reads the next one.
constexpr std::size_t kSearchBytes = 512;
}

RunScout::RunScout(int fd, std::int64_t inputSize, const Rule& rule)
    : m_inputSize(inputSize)
    , m_rule(rule)
    , m_window(fd, inputSize, rule.windowBytes)
{
}

bool RunScout::unitJoinsRun(std::int64_t offset, std::span<const std::uint8_t> head) const
{
    if (m_rule.video == Video::H264)
        return head.size() >= avc1::minHeadBytes
            && avc1::unitJoinsRun(head, offset, m_inputSize, m_rule.sliceLengthLimit);
    if (head.size() < kHevcHeadBytes || !hevc::looksLikeUnit(head.data(), m_rule.sliceLengthLimit)) return false;
    const std::uint32_t length = readBE32(head.data());
    const std::uint32_t type = (head[4] >> 1) & 0x3F;
    return length >= hevc::minUnitLength(type) && length <= hevc::maxUnitLength(type, m_rule.sliceLengthLimit)
        && offset + 4 + length <= m_inputSize;
}

std::int64_t RunScout::runEnd(std::int64_t position)
{
    std::int64_t offset = position;
    std::int64_t runBytes = 0;
    std::size_t units = 0;
    for (;;) {
        std::span<const std::uint8_t> head = m_window.read(offset, avc1::headBytes);
        if (!unitJoinsRun(offset, head)) {
            // The H.265 analyser's run goes on behind one stray byte too.
            if (m_rule.video != Video::H265 || units == 0) break;
            head = m_window.read(offset + 1, avc1::headBytes);
            if (!unitJoinsRun(offset + 1, head)) break;
            ++offset;
        }
        const std::int64_t unitBytes = 4 + static_cast<std::int64_t>(readBE32(head.data()));
        ++units;
        offset += unitBytes;
        runBytes += unitBytes;
        if (runBytes > avc1::maxRunBytes) break;
    }
    return units >= m_rule.fewestUnits && units > 0 ? offset : -1;
}

bool RunScout::hidesLongerUnit(std::int64_t position, std::span<const std::uint8_t> head)
{
    // As the H.265 analyser refuses it: a TRAIL_N header 00 0N that is the
    // start of the length field of a longer unit four bytes on.
    if (((head[4] >> 1) & 0x3F) != 0) return false;
    const std::span<const std::uint8_t> inner = m_window.read(position + 4, kHevcHeadBytes);
    return unitJoinsRun(position + 4, inner) && readBE32(inner.data()) > readBE32(head.data()) - 4;
}

bool RunScout::mayStartRun(std::int64_t position, std::span<const std::uint8_t> head)
{
    if (m_rule.video == Video::H264)
        return head[0] == 0 && isPlausibleNal(head[4], readBE32(head.data()), m_rule.sliceLengthLimit);
    return hevc::looksLikeUnit(head.data(), m_rule.sliceLengthLimit) && !hidesLongerUnit(position, head);
}

std::int64_t RunScout::nextPlausibleH264Unit(std::int64_t position, std::int64_t end)
{
    while (position < end) {
        const std::span<const std::uint8_t> bytes = m_window.readOn(position, kSearchBytes, m_rule.windowBytes);
        // The end of the input: the caller finds it there too.
        if (bytes.size() < avc1::unitProbeBytes) return position;
        const auto count = static_cast<std::uint32_t>(
            std::min<std::int64_t>(end - position, static_cast<std::int64_t>(bytes.size() - avc1::unitProbeBytes + 1)));
        const std::uint32_t at = avc1::firstPlausibleUnit(bytes.data(), count, static_cast<std::uint32_t>(bytes.size()),
            m_rule.sliceLengthLimit);
        position += at;
        if (at < count) return position;
    }
    return end;
}

RunScout::Run RunScout::nextRun(std::int64_t from, const AcceptEnd& accept)
{
    const std::size_t probe = m_rule.video == Video::H264 ? avc1::unitProbeBytes : kHevcHeadBytes;
    const std::int64_t reachEnd = from + m_rule.reach;
    for (std::int64_t position = from; position < reachEnd; ++position) {
        // H.264 runs start only where a unit is plausible: the positions
        // between are passed over a window at a time.
        if (m_rule.video == Video::H264) position = nextPlausibleH264Unit(position, reachEnd);
        if (position >= reachEnd) break;
        const std::span<const std::uint8_t> head = m_window.read(position, probe);
        if (head.size() < probe) return {};
        if (!mayStartRun(position, head)) continue;
        const std::int64_t end = runEnd(position);
        if (end >= 0 && accept(end)) return {position, end};
    }
    return {};
}

RunScout::Gap RunScout::gapWalk(std::int64_t gapStart, std::int64_t nextRun, const OpensFrame& opensFrame)
{
    Gap gap {gapStart, nextRun - gapStart};
    if (m_rule.video == Video::H265) return gap;
    if (nextRun - 1 - gapStart <= avc1::minGapSpan) return {gapStart, 0};
    const auto read = [&](std::int64_t at, std::int64_t count) {
        return m_window.read(at, static_cast<std::size_t>(count));
    };
    avc1::skipGapZeros(read, gap.start, gap.size, [&](std::int64_t at) {
        return opensFrame(read(at, AacFrameHead::usefulBytes));
    });
    return gap;
}
