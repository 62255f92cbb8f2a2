// Noise, read as PCM, breaks every walk within a frame or two, and the next
// walk starts a few bytes on: a byte or so per walk. Those walks are taken
// here in one sweep over the window's bytes, each with exactly the outcome
// the plain walk gives it: a walk too short to make a chunk (or a line)
// changes only the last continuous frame and where the next walk starts.
// Whatever else may happen (a longer walk, a run of one byte value, sound
// found close behind, the end of the input, "pcmcut") is left to the plain
// walk, at the walk where it may happen.

#include "analysers/audio/pcm/PCMAnalyser.h"

#include "analysers/audio/pcm/PCMAnalyserWalk.h"
#include "analysers/audio/pcm/PCMFrameRun.h"
#include "analysers/audio/pcm/PCMNextWalks.h"
#include "analysers/audio/pcm/PCMStepSearch.h"
#include "analysers/audio/pcm/PCMSureBlocksAhead.h"
#include "analysers/ScanInfo.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"

#include <algorithm>
#include <bit>

using namespace pcmwalk;

namespace {
// Walks longer than this are left to the plain walk: noise breaks them far
// sooner, and sound is worth its full walk.
constexpr std::int64_t kSweptFrames = 64;
constexpr std::uint32_t kHeadBytes = kEmptyHeadBytes;
// Steps tested at a time in a walk.
constexpr std::uint32_t kStepGroup = 8;
}

std::int64_t PCMAnalyser::firstWalkWithEffect(std::int64_t from, const Layout& layout, ScanBuffer& input)
{
    const std::int64_t blockBytes = layout.blockBytes;
    const auto fileSize = static_cast<std::int64_t>(std::min<std::uint64_t>(input.fileSize(), INT64_MAX));
    // Walks from here on have no whole block to read.
    const std::int64_t frameless = fileSize - blockBytes + 1;
    if (from >= frameless) return std::max(from, fileSize);
    const std::int64_t end = std::min(frameless, from + kLookAhead);
    const auto frame = static_cast<std::int64_t>(layout.frame);
    std::int64_t at = from;
    while (at < end) {
        const auto wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(end - at + frame - 1, kCacheBytes));
        const ScanBlock span = bytesAt(input, static_cast<std::uint64_t>(at), wanted, layout.frame);
        if (span.size() < layout.frame) return at;
        const std::uint32_t positions = span.size() - layout.frame + 1;
        std::uint32_t found = positions;
        withSampleForm(layout, [&]<int Bits, bool Little>() {
            found = firstFitting<Bits, Little>(layout, span.data(), positions);
        });
        if (found < positions) return std::min(at + found, end);
        at += positions;
    }
    return end == frameless ? std::max(end, fileSize) : end;
}

template <int Bits, bool Little>
std::uint32_t PCMAnalyser::firstFitting(const Layout& layout, const std::uint8_t* bytes, std::uint32_t positions) const
{
    const StepWindow<Bits> channel0(m_lastSample0, layout.maxStep);
    const StepWindow<Bits> channel1(m_lastSample1, layout.maxStep);
    if (layout.channels < 2) return firstFittingPosition<Bits, Little, false>(bytes, positions, channel0, channel1);
    return firstFittingPosition<Bits, Little, true>(bytes, positions, channel0, channel1);
}

bool PCMAnalyser::takeShortWalks(std::int64_t& offset, std::int64_t clearEnd, const Layout& layout, ScanBuffer& input)
{
    // A walk of so many frames or fewer neither makes a chunk nor is worth
    // the line about one, even with the frames back to sound in front.
    const std::int64_t shortest = std::min((layout.chunkUnitFrames - 1) / 2, kSweptFrames);
    if (m_settings.pcmcut != 0 || shortest < 1 || offset < 0) return false;
    const auto frame = static_cast<std::int64_t>(layout.frame);
    const auto fileSize = static_cast<std::int64_t>(std::min<std::uint64_t>(input.fileSize(), INT64_MAX));
    // Walks and their searches for the next one stay clear of the input's
    // last blocks, where the walk's limit and the search's end are near.
    std::int64_t stop = std::min(clearEnd, fileSize - static_cast<std::int64_t>(layout.blockBytes) - kLookAhead
                                               - (shortest + 2) * frame);
    // Sound found close in front may draw a walk's chunk back to it.
    const std::int64_t reachFrom = std::max<std::int64_t>(offset - backReach(layout), 0);
    const ClaimedBytes::Range claimed = m_movie->claimedBytes().firstEndingAfter(static_cast<std::uint64_t>(reachFrom));
    if (claimed.start != ClaimedBytes::none)
        stop = std::min(stop, static_cast<std::int64_t>(std::min<std::uint64_t>(claimed.start, INT64_MAX)));
    if (offset >= stop) return false;
    // The window's bytes of the chunk before offset too: sure blocks are
    // judged a chunk at a time, on a grid fixed to the input.
    std::int64_t before = std::min<std::int64_t>(offset % ShortWalkBlocks::kChunk, offset);
    std::uint32_t held = 0;
    const std::uint8_t* window = input.peek(static_cast<std::uint64_t>(offset - before), held);
    if (window == nullptr || held <= before) {
        before = 0;
        window = input.peek(static_cast<std::uint64_t>(offset), held);
    }
    if (window == nullptr) return false;
    const SweptBytes bytes{window, offset - before, offset - before + static_cast<std::int64_t>(held)};
    bool reachedClearEnd = false;
    withFrameForm(layout, [&]<int Bits, bool Little, bool Stereo, std::uint32_t Frame>() {
        // Only a sweep whose chain may be taken up again past sure blocks
        // needs them; one channel's are judged for less than handing them
        // over costs, two channels' (every pair of values) for far more.
        if constexpr (Frame != 0 && Stereo) {
            if (shortest >= ShortWalkBlocks::kRunFrames && ShortWalkBlocks::servesStep<Bits, Stereo>(layout.maxStep)) {
                if (!m_sureAheadTried) {
                    m_sureAheadTried = true;
                    m_sureAhead = PCMSureBlocksAhead::start();
                    m_nextWalks.judgeAheadWith(m_sureAhead.get());
                }
                if (m_sureAhead)
                    m_sureAhead->judgeAhead<Bits, Little, Stereo, Frame>(input, bytes, offset, layout.maxStep,
                        m_nextWalks.vectors());
            }
        }
        reachedClearEnd = sweep<Bits, Little, Stereo, Frame>(offset, std::min(stop, clearEnd), shortest, clearEnd, bytes,
            layout, input);
    });
    return reachedClearEnd;
}

template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
bool PCMAnalyser::sweep(std::int64_t& offset, std::int64_t stop, std::int64_t shortest, std::int64_t clearEnd,
    const SweptBytes& bytes, const Layout& layout, ScanBuffer& input)
{
    // A frame size the compiler knows strides without a multiplication.
    const std::int64_t frame = Frame != 0 ? Frame : layout.frame;
    constexpr std::int64_t second = Bits / 8;
    const std::int32_t maxStep = layout.maxStep;
    // The frames a walk's steps are tested for, a group at a time.
    const std::int64_t walkBytes = (shortest + kStepGroup + 1) * frame;
    const auto stepOut = [&](const std::uint8_t* f) {
        return static_cast<std::uint32_t>(stepBreaks<Bits, Little, Stereo>(f - frame, frame, maxStep));
    };
    std::int64_t at = offset;
    while (at < stop && bytes.end - at >= walkBytes + static_cast<std::int64_t>(kHeadBytes)) {
        const std::uint8_t* head = bytes.at(at);
        if (head[0] == head[1] && repeatedBytes(head, kHeadBytes) >= kHeadBytes) break;
        // The walk: its first frame within a step of the last continuous
        // one, each frame after it within a step of the one before.
        const bool firstFits = !outOfStep(sampleAt<Bits, Little>(head) - m_lastSample0, maxStep)
                               && (!Stereo || !outOfStep(sampleAt<Bits, Little>(head + second) - m_lastSample1, maxStep));
        if constexpr (Frame != 0) {
            if (firstFits && takeKnownWalks<Bits, Little, Stereo, Frame>(at, stop, shortest, bytes, layout, input)) {
                if (at >= clearEnd) {
                    offset = at;
                    return true;
                }
                continue;
            }
        }
        std::int64_t frames = 0;
        if (firstFits) {
            // Steps tested a group at a time: one branch per group.
            for (frames = 1; frames <= shortest; frames += kStepGroup) {
                std::uint32_t out = 0;
                for (std::uint32_t k = 0; k < kStepGroup; ++k) out |= stepOut(head + (frames + k) * frame) << k;
                if (out != 0) {
                    frames += std::countr_zero(out);
                    break;
                }
            }
        }
        if (frames > shortest) break;
        if (frames > 0) {
            const std::uint8_t* last = head + (frames - 1) * frame;
            m_lastSample0 = sampleAt<Bits, Little>(last);
            if constexpr (Stereo) m_lastSample1 = sampleAt<Bits, Little>(last + second);
        }
        m_runLength = static_cast<std::int32_t>(frames);
        m_nextPos = at + frames * frame;
        // The next walk: the first position whose frame fits the last
        // continuous one, within the look-ahead (at its end when none does).
        // Near the window's end the plain search reads on through the input.
        const std::int64_t from = std::max(m_nextPos, at + 1);
        const std::int64_t end = from + kLookAhead;
        std::int64_t next = end;
        if (bytes.end - frame + 1 >= end) {
            const auto positions = static_cast<std::uint32_t>(end - from);
            const StepWindow<Bits> channel0(m_lastSample0, maxStep);
            const StepWindow<Bits> channel1(m_lastSample1, maxStep);
            next = from + firstFittingPosition<Bits, Little, Stereo>(bytes.at(from), positions, channel0, channel1);
        } else {
            next = firstWalkWithEffect(from, layout, input);
        }
        m_acceptFrom = next;
        at = next;
        if (at >= clearEnd) {
            offset = at;
            return true;
        }
    }
    offset = at;
    return false;
}

template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
bool PCMAnalyser::takeKnownWalks(std::int64_t& at, std::int64_t stop, std::int64_t shortest, const SweptBytes& bytes,
    const Layout& layout, const ScanBuffer& input)
{
    // The table reads only where the plain sweep would read in the window.
    const std::int64_t margin = (shortest + kStepGroup + 2) * Frame + kHeadBytes;
    const SweptBytes known{bytes.data, bytes.start, bytes.end - margin};
    ShortWalkState state{m_lastSample0, m_lastSample1, m_runLength, m_nextPos, at};
    if (!m_nextWalks.take<Bits, Little, Stereo, Frame>(state, known, stop, WalkRule{layout.maxStep, shortest}, &input))
        return false;
    m_lastSample0 = state.last0;
    if constexpr (Stereo) m_lastSample1 = state.last1;
    m_runLength = state.runLength;
    m_nextPos = state.nextPos;
    m_acceptFrom = state.at;
    at = state.at;
    return true;
}
