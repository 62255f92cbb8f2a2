// The walk itself: frames examined from a position, and what earlier walks
// learnt of a chain of frames taken in one step.

#include "analysers/audio/pcm/PCMAnalyser.h"

#include "analysers/audio/pcm/PCMAnalyserWalk.h"
#include "analysers/audio/pcm/PCMFrameRun.h"

#include "core/file_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

using namespace pcmwalk;

std::int64_t PCMAnalyser::walkLimit(std::int64_t offset, const Layout& layout, const ScanBuffer& input)
{
    // A frame is examined only while it lies wholly in the block; a block
    // holds at least one frame, so every full block moves the walk on.
    const std::int64_t blockBytes = layout.blockBytes;
    const std::int64_t blockStep = layout.blockStep;
    const auto fileSize = static_cast<std::int64_t>(std::min<std::uint64_t>(input.fileSize(), INT64_MAX));
    if (offset < 0 || offset > fileSize || fileSize - offset < blockBytes) return offset;
    // Every limit lies in [lowest, lowest + blockStep) and moves on with the
    // offset, modulo blockStep: from the last one worked out, a walk that
    // starts a little further on gets its limit without a division.
    const std::int64_t lowest = fileSize - blockBytes + 1;
    LimitMemo& memo = m_limitMemo;
    std::int64_t limit = 0;
    if (memo.lowest == lowest && memo.blockStep == blockStep && offset >= memo.offset
        && offset - memo.offset < blockStep) {
        limit = memo.limit + (offset - memo.offset);
        if (limit - lowest >= blockStep) limit -= blockStep;
    } else {
        limit = offset + ((fileSize - offset - blockBytes) / blockStep + 1) * blockStep;
    }
    memo = LimitMemo{lowest, blockStep, offset, limit};
    return limit;
}

void PCMAnalyser::follow(Walk& w, const Layout& layout, ScanBuffer& input)
{
    while (!w.brokeOff && w.cur < w.limit) {
        const auto wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(w.limit - w.cur, layout.spanBytes));
        const ScanBlock span = bytesAt(input, static_cast<std::uint64_t>(w.cur), wanted, layout.frame);
        if (span.size() < layout.frame) {
            // The input ended before the size it stated.
            w.limit = w.cur;
            return;
        }
        examineFrames(w, layout, span.data(), span.size());
    }
}

void PCMAnalyser::examineFrames(Walk& w, const Layout& layout, const std::uint8_t* bytes, std::uint32_t count)
{
    FrameState s{m_lastSample0, m_lastSample1, m_runLength, w.stopValue, w.d0, w.d1, w.framesExamined, w.sum,
        w.equalCount, w.knownEnd, w.knownSum, w.cur, w.brokeOff};
    const FrameLimits limits{layout.maxStep, layout.frame, layout.samplesPerChunk};
    withFrameForm(layout, [&]<int Bits, bool Little, bool Stereo, std::uint32_t Frame>() {
        // A frame size the compiler knows divides without a division.
        const std::uint32_t frames = Frame != 0 ? count / Frame : count / layout.frame;
        if (w.framesExamined == 0 && frames > 0) w.startValue = sampleAt<Bits, Little>(bytes);
        examineFrameRun<Bits, Little, Stereo, Frame>(s, limits, bytes, frames);
    });
    m_lastSample0 = s.last0;
    m_lastSample1 = s.last1;
    m_runLength = s.runLength;
    w.stopValue = s.stopValue;
    w.d0 = s.d0;
    w.d1 = s.d1;
    w.framesExamined = s.examined;
    w.sum = s.sum;
    w.equalCount = s.equalCount;
    w.knownEnd = s.knownEnd;
    w.knownSum = s.knownSum;
    w.cur = s.cur;
    w.brokeOff = s.brokeOff;
}

void PCMAnalyser::skipKnownFrames(Walk& w, const Chain& chain, std::int64_t sumBeforeOffset, const Layout& layout,
    ScanBuffer& input)
{
    const auto frame = static_cast<std::int64_t>(layout.frame);
    const std::int64_t to = std::min(chain.end, w.limit);
    if (to - w.cur < frame) return;
    const std::int64_t skipped = (to - w.cur) / frame;
    // Channel 0 over the skipped frames: the chain's sum less what lies
    // before them (the walk's first frame is its sum so far) and after them.
    const std::int64_t before = sumBeforeOffset + w.sum;
    const std::int64_t after = sumOfFrames(to, chain.end, layout, input);
    const std::int64_t inner = chain.sum - before - after;
    w.sum += inner;
    w.knownSum += inner;
    w.framesExamined += skipped;

    const std::int64_t runBefore = m_runLength;
    const std::int64_t runAfter = std::min<std::int64_t>(runBefore + skipped, std::numeric_limits<std::int32_t>::max());
    const std::int64_t perChunk = layout.samplesPerChunk;
    const auto [last0, last1] = frameAt(to - frame, layout, input);
    if (runAfter == perChunk)
        w.stopValue = last0;
    else if (runBefore < perChunk && runAfter > perChunk)
        w.stopValue = frameAt(w.first + (perChunk - 1) * frame, layout, input).first;
    m_runLength = static_cast<std::int32_t>(runAfter);

    // The steps of the last skipped frame, and the repeats counted up to it.
    const auto [prev0, prev1] = frameAt(to - 2 * frame, layout, input);
    w.d0 = last0 - prev0;
    w.d1 = layout.channels >= 2 ? last1 - prev1 : 0;
    std::int64_t repeats = 0;
    std::int64_t at = to - frame;
    std::int32_t value = last0;
    while (at > w.first && repeats < kEqualLimit) {
        const std::int32_t before0 = frameAt(at - frame, layout, input).first;
        if (before0 != value) break;
        ++repeats;
        at -= frame;
    }
    w.equalCount = at == w.first ? repeats + w.equalCount : repeats;
    w.cur = to;
    m_lastSample0 = last0;
    m_lastSample1 = layout.channels >= 2 ? last1 : m_lastSample1;
}

void PCMAnalyser::rebase(const Walk& w, Chain& chain, std::int64_t sumBeforeOffset)
{
    // The chain now starts where this walk did, and reaches as far as
    // either walk knew.
    const std::int64_t knownEnd = w.knownEnd >= 0 ? w.knownEnd : w.cur;
    if (knownEnd >= chain.end) {
        chain = Chain{w.first, knownEnd, w.knownSum};
        return;
    }
    chain.sum -= sumBeforeOffset;
    chain.first = w.first;
}

void PCMAnalyser::remember(const Walk& w, const Layout& layout)
{
    const std::int64_t knownEnd = w.knownEnd >= 0 ? w.knownEnd : w.cur;
    if (knownEnd - w.first < 2 * static_cast<std::int64_t>(layout.frame)) return;
    // Replace a chain every later walk has passed, or else the one ending first.
    Chain* slot = &m_chains[0];
    for (Chain& chain : m_chains)
        if (chain.end < slot->end) slot = &chain;
    *slot = Chain{w.first, knownEnd, w.knownSum};
}

PCMAnalyser::Chain* PCMAnalyser::chainHolding(std::int64_t offset, const Layout& layout)
{
    for (Chain& chain : m_chains)
        if (chain.first < offset && offset < chain.end && (offset - chain.first) % layout.frame == 0) return &chain;
    return nullptr;
}

std::int64_t PCMAnalyser::sumOfFrames(std::int64_t from, std::int64_t to, const Layout& layout, ScanBuffer& input)
{
    std::int64_t sum = 0;
    while (from < to) {
        const auto wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(to - from, layout.spanBytes));
        const ScanBlock span = bytesAt(input, static_cast<std::uint64_t>(from), wanted, layout.frame);
        const std::uint32_t frames = span.size() / layout.frame;
        if (frames == 0) break;
        withFrameForm(layout, [&]<int Bits, bool Little, bool Stereo, std::uint32_t Frame>() {
            sum += channel0Sum<Bits, Little, Frame>(span.data(), frames, layout.frame);
        });
        from += static_cast<std::int64_t>(frames) * layout.frame;
    }
    return sum;
}

std::pair<std::int32_t, std::int32_t> PCMAnalyser::frameAt(std::int64_t offset, const Layout& layout, ScanBuffer& input)
{
    const ScanBlock bytes = bytesAt(input, static_cast<std::uint64_t>(offset), layout.frame, layout.frame);
    const std::int32_t s0 = readSample(bytes, 0, layout.bits, layout.littleEndian);
    const std::int32_t s1 =
        layout.channels >= 2 ? readSample(bytes, layout.bytesPerSample, layout.bits, layout.littleEndian) : 0;
    return {s0, s1};
}

ScanBlock PCMAnalyser::bytesAt(ScanBuffer& input, std::uint64_t offset, std::uint32_t count, std::uint32_t frame)
{
    std::uint32_t held = 0;
    const std::uint8_t* window = input.peek(offset, held);
    if (window && held >= std::min(count, frame))
        return ScanBlock(const_cast<std::uint8_t*>(window), std::min(count, held), false);
    const bool cached = m_cacheSource == &input && offset >= m_cacheStart && offset - m_cacheStart <= m_cache.size()
                        && m_cache.size() - (offset - m_cacheStart) >= count;
    if (!cached) {
        m_cache.resize(std::max(count, kCacheBytes));
        m_cache.resize(input.read(m_cache.data(), offset, static_cast<std::uint32_t>(m_cache.size())));
        m_cacheStart = offset;
        m_cacheSource = &input;
    }
    const std::uint64_t index = offset - m_cacheStart;
    held = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, m_cache.size() - index));
    return ScanBlock(m_cache.data() + index, held, false);
}
