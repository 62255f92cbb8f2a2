#pragma once
// Decodes the AAC frames between the video's runs of length-prefixed units
// ahead of the scan, on the process's walk pool. A scout follows the units
// from the last run the scan took, finds the next run and the audio gap
// before it exactly as the video's analyser will cut it, and queues a walk
// of the gap's frames. The scan takes a result only for the very walk it
// asks for (same start, same byte limit, same configuration, same bytes)
// and walks itself otherwise, so what it finds never depends on the
// threads: a walk gives the boundaries of a fresh decoder wherever it runs.

#include "analysers/audio/AacDecoder.h"
#include "analysers/walkahead/FrameWalkers.h"
#include "analysers/walkahead/PooledWalks.h"
#include "analysers/walkahead/WalkReads.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

class AacWalkAhead : private PooledWalks {
public:
    // The video whose runs the scout follows, and the gaps its analyser hands over.
    enum class Video { H264, H265 };

    // Null when the input cannot be opened again, FAAD2 refuses the
    // configuration or no pool thread starts; the scan then walks every gap
    // itself. Slices are shorter than `sliceLengthLimit`, as the analyser
    // takes them.
    static std::unique_ptr<AacWalkAhead> start(const std::string& inputPath, std::uint64_t inputSize,
        const AacDecoder::Config& config, std::uint32_t sliceLengthLimit, Video video = Video::H264);
    ~AacWalkAhead();

    // The scan took a run of units starting at `position`: the scout goes on
    // from it (from afresh when it had not foreseen that run).
    void tookRun(std::int64_t position);
    // The walk over `bytes` (the scan's own read from `offset`) when it was
    // foreseen and walked over the very same bytes: waits for a walk under
    // way and fills boundaries. False when the scan must walk.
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

    AacWalkAhead(int fd, std::uint64_t inputSize, const AacDecoder::Config& config, std::uint32_t sliceLengthLimit,
        Video video, std::shared_ptr<WalkPool> pool);
    // Under the lock: queues the scout's next step when it has room to go on.
    void wakeScout();
    // On the pool: follows one run to the next and queues the gap's walk.
    void scoutStep();
    // The next run after the run at `position` and the walk before it, if any.
    std::int64_t foreseeNext(std::int64_t position, std::shared_ptr<Walk>& walk);
    // On the pool: false when the bytes cannot be read as the scan reads them.
    bool walkBytes(Walk& walk);
    // The run at `position`: the offset after its last unit, or -1 when no
    // run the analyser would take starts there.
    std::int64_t runEnd(std::int64_t position);
    // Whether the unit whose length field lies at `offset` joins a run.
    bool unitJoinsRun(std::int64_t offset, std::span<const std::uint8_t> head) const;
    // Whether the H.265 unit whose head is at `position` is taken for the
    // start of a longer one's length field.
    bool hidesLongerUnit(std::int64_t position, std::span<const std::uint8_t> head);
    // The first run start at or after `from` within the search range; -1 if none.
    std::int64_t nextRunStart(std::int64_t from);
    // The walk the analyser asks for in the gap [gapStart, nextRun), if any.
    std::shared_ptr<Walk> foresee(std::int64_t gapStart, std::int64_t nextRun);

    const AacDecoder::Config m_config;
    const std::uint32_t m_sliceLengthLimit;
    const Video m_video;
    FrameWalkers m_walkers;
    // Only the scout's step uses it, one step at a time.
    ScoutWindow m_scoutWindow;

    // Under the lock: where the scout goes on (a run start) and whether it has one.
    std::int64_t m_cursor = 0;
    bool m_seeded = false;
    std::uint64_t m_generation = 0;
    // Run starts the scout found, in order, and the walks before them.
    std::deque<std::int64_t> m_foreseenRuns;
    std::deque<std::shared_ptr<Walk>> m_walks;
};
