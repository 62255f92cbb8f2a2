#include "app/scan_loop.h"

#include "analysers/StreamAnalyser.h"
#include "analysers/ScanInfo.h"
#include "core/cpu_count.h"
#include "core/file_buffer.h"
#include "core/logging.h"

#include <algorithm>
#include <utility>

namespace {

// A second CPU reads the window ahead while the scan works on it; with one
// the scan reads alone, as a thread of reading would only take its turns.
class ReadingAhead {
public:
    explicit ReadingAhead(ScanBuffer& input) : m_input(input)
    {
        if (cpu_count::hasSecondCpu()) m_input.startReadingAhead();
    }
    ~ReadingAhead() { m_input.stopReadingAhead(); }
    ReadingAhead(const ReadingAhead&) = delete;
    ReadingAhead& operator=(const ReadingAhead&) = delete;

private:
    ScanBuffer& m_input;
};

}

ScanLoop::ScanLoop(ScanBuffer& input, ScanInfo& scanInfo, const std::vector<StreamAnalyser*>& analysers,
                   SecondsClock clock, ProgressHook progressHook)
    : m_input(input)
    , m_scanInfo(scanInfo)
    , m_analysers(analysers)
    , m_clock(std::move(clock))
    , m_progressHook(std::move(progressHook))
{
}

void ScanLoop::run()
{
    // The reader's window only moves forward; no offset below 0 is ever valid.
    if (m_scanInfo.state.offset < 0) m_scanInfo.state.offset = 0;
    const ReadingAhead reading(m_input);
    m_lastReport = m_clock();
    for (;;) {
        const std::int64_t offset = m_scanInfo.state.offset;
        const std::int64_t maxOffset = m_scanInfo.settings.maxOffset;
        if (maxOffset != 0 && offset > maxOffset) {
            VANTREL_LOG(Logger::NOTICE, "stopped: maxofs reached (" << maxOffset << ")");
            return;
        }
        const std::uint8_t* window = m_input.place(static_cast<std::uint64_t>(offset), blockRequest);
        const std::int32_t available = m_input.available();
        if (available <= shortBlock) {
            if (available <= 0) return;
            m_scanInfo.state.offset = offset + available;
            continue;
        }
        std::int32_t step = available - lookAhead;
        if (step <= shortBlock) step = available;
        m_scanInfo.state.offset = offset + step;

        const std::int64_t position = offerBlock({offset, window, available, step});
        if (reportProgress(position)) return;
    }
}

std::int64_t ScanLoop::offerBlock(const Block& block)
{
    // The stop test, done once per block: positions beyond the stop offset
    // are not offered. The head of the loop has made sure start <= maxOffset.
    std::int32_t count = block.step;
    bool reachesStop = false;
    const std::int64_t maxOffset = m_scanInfo.settings.maxOffset;
    if (maxOffset != 0 && maxOffset - block.start < static_cast<std::int64_t>(block.step) - 1) {
        count = static_cast<std::int32_t>(maxOffset - block.start + 1);
        reachesStop = true;
    }
    const std::int64_t position = offerPositions(block, count);
    const bool taken = position < block.start + count;
    if (taken) return position;
    if (reachesStop) VANTREL_LOG(Logger::NOTICE, "stopped: maxofs reached");
    return position;
}

std::int64_t ScanLoop::offerPositions(const Block& block, std::int32_t count)
{
    const std::size_t analyserCount = m_analysers.size();
    if (analyserCount == 0) return block.start + count;
    const auto end = static_cast<std::uint32_t>(count);
    // Each analyser's next candidate in the stretch, searched afresh once the
    // loop passes it or an analyse() may have changed what its probe answers.
    m_candidates.assign(analyserCount, 0);
    m_searched.assign(analyserCount, false);
    m_reach = 0;
    m_stretch = firstStretch;
    std::uint32_t i = 0;
    for (;;) {
        if (i >= m_reach) {
            const std::uint32_t wanted = firstWanted(block, i, end);
            // A short stretch again after a jump: the next wanted one may be near.
            if (wanted > i) m_stretch = firstStretch;
            i = wanted;
            if (i >= end) return block.start + count;
            if (!holdStretch(block, i, end)) return block.start + i;
            // "None before the reach" no longer holds.
            m_searched.assign(analyserCount, false);
        }
        std::uint32_t next = m_reach;
        for (std::size_t a = 0; a < analyserCount; ++a) {
            if (!m_searched[a] || m_candidates[a] < i) {
                m_candidates[a] = i + searchFrom(*m_analysers[a], block, i, m_reach);
                m_searched[a] = true;
            }
            next = std::min(next, m_candidates[a]);
        }
        i = next;
        if (i >= m_reach) continue;
        if (offerPosition(block, i, m_reach) == Offer::Taken) return block.start + i;
        ++i;
    }
}

std::uint32_t ScanLoop::firstWanted(const Block& block, std::uint32_t i, std::uint32_t end) const
{
    const std::int64_t position = block.start + i;
    std::int64_t wanted = block.start + end;
    for (StreamAnalyser* analyser : m_analysers) {
        wanted = std::min(wanted, std::max(position, analyser->firstWantedFrom(position)));
        if (wanted == position) return i;
    }
    return static_cast<std::uint32_t>(wanted - block.start);
}

bool ScanLoop::holdStretch(const Block& block, std::uint32_t i, std::uint32_t end)
{
    const auto available = static_cast<std::uint32_t>(block.available);
    m_reach = i + std::min(end - i, m_stretch);
    m_stretch = std::min(m_stretch * 2, lastStretch);
    // Every position of a full block keeps its look-ahead.
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(available, std::uint64_t {m_reach} + lookAhead));
    m_held = i + m_input.hold(static_cast<std::uint64_t>(block.start) + i, wanted - i);
    if (m_held >= wanted) return true;
    m_reach = std::min(m_reach, m_held);
    return m_reach > i;
}

std::uint32_t ScanLoop::searchFrom(StreamAnalyser& analyser, const Block& block, std::uint32_t i, std::uint32_t end)
{
    const std::uint32_t count = end - i;
    const std::uint32_t found = analyser.nextCandidate(block.start + i, block.window + i, count, m_held - i);
    // A search answering beyond its range means none.
    return std::min(found, count);
}

std::uint32_t ScanLoop::othersClearTo(std::size_t a, std::uint32_t i, std::uint32_t end) const
{
    std::uint32_t clear = end;
    for (std::size_t b = 0; b < m_analysers.size(); ++b) {
        if (b == a) continue;
        // A search not standing, or one that has reached i (an analyser
        // before has probed here, one after will), leaves nothing known.
        if (!m_searched[b] || m_candidates[b] <= i) return i;
        clear = std::min(clear, m_candidates[b]);
    }
    return clear;
}

ScanLoop::Offer ScanLoop::offerPosition(const Block& block, std::uint32_t i, std::uint32_t end)
{
    const std::int64_t position = block.start + i;
    const std::uint32_t readable = m_held - i;
    Offer offer = Offer::Probed;
    for (std::size_t a = 0; a < m_analysers.size(); ++a) {
        StreamAnalyser* analyser = m_analysers[a];
        // A search still standing that lies beyond i rules the probe out.
        if (m_searched[a] && m_candidates[a] > i) continue;
        if (!analyser->probe(position, block.window + i, readable)) continue;
        offer = Offer::Analysed;
        analyser->othersProbeNothingBefore(block.start + othersClearTo(a, i, end));
        if (analyser->analyse(position, m_input)) {
            checkResumeOffset(*analyser, position);
            return Offer::Taken;
        }
        // Its own probe may answer otherwise now, and others' too when it
        // changed what they read.
        if (analyser->changedOthers()) m_searched.assign(m_searched.size(), false);
        m_searched[a] = false;
    }
    return offer;
}

void ScanLoop::checkResumeOffset(StreamAnalyser& analyser, std::int64_t position)
{
    if (m_scanInfo.state.offset > position) return;
    // Resuming at or before the taken position would repeat it for ever or
    // move the reader's window backwards.
    if (!m_warnedStalledOffset) {
        m_warnedStalledOffset = true;
        VANTREL_LOG(Logger::WARNING, "analyser " << analyser.name() << " took position " << position
                                                 << " but left the scan offset at " << m_scanInfo.state.offset
                                                 << ": moving on by one byte");
    }
    m_scanInfo.state.offset = position + 1;
}

bool ScanLoop::reportProgress(std::int64_t position)
{
    const std::int64_t now = m_clock();
    if (now - m_lastReport < 1) return false;
    m_lastReport = now;
    const double percent = progressPercent(position, m_input.fileSize());
    logProgress(position, percent);
    if (m_progressHook && m_progressHook(percent)) {
        VANTREL_LOG(Logger::NOTICE, "stopped: user cancel request");
        return true;
    }
    return false;
}
