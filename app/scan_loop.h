#pragma once
// The main loop of the tool: walks the input block by block through the read
// window. Within a block it jumps to the nearest candidate position of the
// active analysers (their candidate searches) and offers it to all of them in
// order, so that the positions whose probe answers true are exactly those of
// a walk that offers every position.

#include "app/progress_report.h"

#include <cstdint>
#include <vector>

class ScanBuffer;
struct ScanInfo;
class StreamAnalyser;

class ScanLoop {
public:
    // Bytes asked of the reader per block; it only decides when the window refills.
    static constexpr std::uint32_t blockRequest = 0x2000;
    // Look-ahead kept in the window behind the last position of a full block.
    static constexpr std::int32_t lookAhead = 5000;
    // A block this short (or a step this short) is not worth a refill.
    static constexpr std::int32_t shortBlock = 32;
    // The window is read as the positions offered reach it, a stretch of
    // positions (and their look-ahead) at a time; the stretch doubles from
    // the first to the last size within a block. A sample taken near the
    // start of a block lets the scan jump past bytes never read here (the
    // output copies them inside the system).
    static constexpr std::uint32_t firstStretch = 0x4000;
    static constexpr std::uint32_t lastStretch = 0x100000;

    ScanLoop(ScanBuffer& input, ScanInfo& scanInfo, const std::vector<StreamAnalyser*>& analysers,
             SecondsClock clock, ProgressHook progressHook);

    // From ScanState::offset to the end of the input, the stop offset or a
    // cancel request. Starting and finishing the analysers is the caller's.
    void run();

private:
    struct Block {
        std::int64_t start;
        const std::uint8_t* window;
        std::int32_t available;
        std::int32_t step;
    };

    // Offers the block's positions; answers the position reached (the one
    // taken, or the first one not offered).
    std::int64_t offerBlock(const Block& block);
    std::int64_t offerPositions(const Block& block, std::int32_t count);
    // The first index from i that an analyser wants offered (end when none):
    // the positions before it are passed over unread.
    std::uint32_t firstWanted(const Block& block, std::uint32_t i, std::uint32_t end) const;
    // Makes the window hold the stretch of positions from i (before end) and
    // its look-ahead; false when the data ends before (the file shrank).
    bool holdStretch(const Block& block, std::uint32_t i, std::uint32_t end);
    // The index, from i, of the analyser's next candidate before end; end - i when none.
    std::uint32_t searchFrom(StreamAnalyser& analyser, const Block& block, std::uint32_t i, std::uint32_t end);
    enum class Offer { Probed, Analysed, Taken };
    // Probes (and analyses) the block's position i with every analyser in
    // order; end is where the positions offered in the block end.
    Offer offerPosition(const Block& block, std::uint32_t i, std::uint32_t end);
    // The index up to which (exclusive), after i, no analyser but a may
    // answer a probe: the nearest standing candidate of the others, or end.
    std::uint32_t othersClearTo(std::size_t a, std::uint32_t i, std::uint32_t end) const;
    void checkResumeOffset(StreamAnalyser& analyser, std::int64_t position);
    // True when a due progress report ends the loop on a cancel request.
    bool reportProgress(std::int64_t position);

    ScanBuffer& m_input;
    ScanInfo& m_scanInfo;
    const std::vector<StreamAnalyser*>& m_analysers;
    SecondsClock m_clock;
    ProgressHook m_progressHook;
    std::int64_t m_lastReport = 0;
    bool m_warnedStalledOffset = false;
    // Positions [0, m_reach) of the block may be offered: the window holds
    // their bytes up to m_held.
    std::uint32_t m_reach = 0;
    std::uint32_t m_held = 0;
    std::uint32_t m_stretch = firstStretch;
    // Per analyser, kept between blocks so that no block allocates.
    std::vector<std::uint32_t> m_candidates;
    std::vector<bool> m_searched;
};
