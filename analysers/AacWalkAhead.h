#pragma once
// Decodes the AAC frames between H.264 runs ahead of the scan, on other
// threads. A scout follows the length-prefixed units from the last run the
// scan took, finds the next run and the audio gap before it exactly as the
// H.264 analyser will cut it, and walkers (each with its own FAAD2 decoder)
// walk the gap's frames. The scan takes a result only for the very walk it
// asks for (same start, same byte limit, same configuration) and walks
// itself otherwise, so what it finds never depends on the threads: a walk
// gives the boundaries of a fresh decoder wherever it runs.

#include "analysers/AacDecoder.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

class AacWalkAhead {
public:
    // Null when the input cannot be opened again or FAAD2 refuses the
    // configuration; the scan then walks every gap itself. Slices are
    // shorter than `sliceLengthLimit`, as the analyser takes them.
    static std::unique_ptr<AacWalkAhead> start(const std::string& inputPath, std::uint64_t inputSize,
        const AacDecoder::Config& config, std::uint32_t sliceLengthLimit);
    ~AacWalkAhead();
    AacWalkAhead(const AacWalkAhead&) = delete;
    AacWalkAhead& operator=(const AacWalkAhead&) = delete;

    // The scan took a run of units starting at `position`: the scout goes on
    // from it (from afresh when it had not foreseen that run).
    void tookRun(std::int64_t position);
    // The walk over `bytes` (the scan's own read from `offset`) when it was
    // foreseen and walked over the very same bytes: waits for it and fills
    // boundaries. False when the scan must walk.
    bool take(const AacDecoder::Config& config, std::int64_t offset, std::span<const std::uint8_t> bytes,
        std::vector<std::int64_t>& boundaries);

    // Runs foreseen and not yet taken, and walks not yet done (for tests).
    std::size_t foreseenRuns();
    std::size_t walksUnderWay();

    // Gaps larger than this are walked by the scan; with maxAhead it bounds
    // the memory the walks hold.
    static constexpr std::uint32_t maxWalkBytes = 0x10000;
    // Gaps foreseen at most ahead of the scan.
    static constexpr std::size_t maxAhead = 64;

private:
    struct Walk {
        enum class State { Pending, Running, Done, Failed, Taken };
        std::int64_t offset = 0;
        std::size_t size = 0; // bytes to walk, as the scan reads them
        State state = State::Pending;
        std::vector<std::uint8_t> bytes;
        std::vector<std::int64_t> boundaries;
    };

    AacWalkAhead(int fd, std::uint64_t inputSize, const AacDecoder::Config& config, std::uint32_t sliceLengthLimit);
    void scout();
    void walker();
    // The run at `position`: the offset after its last unit, or -1 when no
    // run the analyser would take starts there.
    std::int64_t runEnd(std::int64_t position);
    // The first run start at or after `from` within the search range; -1 if none.
    std::int64_t nextRunStart(std::int64_t from);
    // The walk the analyser asks for in the gap [gapStart, nextRun), if any.
    std::shared_ptr<Walk> foresee(std::int64_t gapStart, std::int64_t nextRun);
    // The scout's reads: up to `count` bytes at `offset` from a window of its
    // own, fewer only at the end of the input, none on a read error.
    std::span<const std::uint8_t> scoutRead(std::int64_t offset, std::size_t count);
    // Up to `count` bytes at `offset` into `buffer`; fewer only at the end of
    // the input, empty on a read error.
    std::size_t readAt(std::int64_t offset, std::size_t count, std::vector<std::uint8_t>& buffer) const;

    const int m_fd;
    const std::int64_t m_inputSize;
    const AacDecoder::Config m_config;
    const std::uint32_t m_sliceLengthLimit;

    std::mutex m_mutex;
    // The scout waits for room or a new start, walkers for walks, the scan
    // for a walk under way.
    std::condition_variable m_scoutWake;
    std::condition_variable m_walkerWake;
    std::condition_variable m_walkDone;
    bool m_stop = false;
    // Where the scout goes on (a run start) and whether it has one.
    std::int64_t m_cursor = 0;
    bool m_seeded = false;
    std::uint64_t m_generation = 0;
    // Run starts the scout found, in order, and the walks before them.
    std::deque<std::int64_t> m_foreseenRuns;
    std::deque<std::shared_ptr<Walk>> m_walks;
    // The scout's window.
    std::vector<std::uint8_t> m_scoutBytes;
    std::int64_t m_scoutStart = 0;
    std::size_t m_scoutValid = 0;
    std::vector<std::thread> m_threads;
};
