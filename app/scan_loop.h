#pragma once
// The main loop of the tool: walks the input block by block through the read
// window and offers every position to the active analysers in order.

#include "app/progress_report.h"

#include <cstdint>
#include <vector>

class ScanBuffer;
class ScanInfo;
class StreamAnalyser;

class ScanLoop {
public:
    // Bytes asked of the reader per block; it only decides when the window refills.
    static constexpr std::uint32_t blockRequest = 0x2000;
    // Look-ahead kept in the window behind the last position of a full block.
    static constexpr std::int32_t lookAhead = 5000;
    // A block this short (or a step this short) is not worth a refill.
    static constexpr std::int32_t shortBlock = 32;

    ScanLoop(ScanBuffer& input, ScanInfo& scanInfo, const std::vector<StreamAnalyser*>& analysers,
             SecondsClock clock, ProgressHook progressHook);

    // From ScanInfo::offset to the end of the input, the stop offset or a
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
};
