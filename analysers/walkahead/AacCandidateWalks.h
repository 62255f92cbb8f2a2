#pragma once
// Walks AAC chunk candidates ahead of the scan, on the process's walk pool. A scout
// lists the positions whose byte is the reference's first audio byte and
// whose head may start a frame: where the scan stops at every candidate
// (start-code video takes no positions), all of them, a piece of the input
// at a time; between H.264 runs (with "-aac"), the first byte after each
// run, found by following the units' length prefixes. Each piece is queued
// as one job that walks every candidate of it; a piece the scan reaches
// before any thread took it up, the scan works itself.
// The scan takes a result only for the very walk it asks for (same start,
// same bytes, same configuration) and walks itself otherwise, so what it
// finds never depends on the threads: a walk gives the boundaries of a fresh
// decoder wherever it runs. Where nothing else wants a position, the scan
// may also pass over a stretch of candidates whose walks found no chunk.

#include "analysers/video/AVC1SliceLimits.h"
#include "analysers/audio/AacDecoder.h"
#include "analysers/audio/AacFrameHead.h"
#include "analysers/walkahead/FrameWalkers.h"
#include "analysers/walkahead/PooledWalks.h"
#include "analysers/walkahead/WalkReads.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class AacCandidateWalks : private PooledWalks {
public:
    // Candidates: positions from `from` on whose byte is `firstByte`, each
    // walked over at most `walkBytes` bytes.
    struct Candidates {
        std::uint8_t firstByte = 0;
        std::uint32_t walkBytes = 0;
        std::int64_t from = 0;
        // Only the candidate right after each run of H.264 units, whose
        // slices are shorter than sliceLengthLimit.
        bool afterH264Runs = false;
        std::uint32_t sliceLengthLimit = avc1::defaultSliceLengthLimit;
    };
    // Null when the input cannot be opened again, FAAD2 refuses the
    // configuration or no pool thread starts; the scan then walks alone.
    static std::unique_ptr<AacCandidateWalks> start(const std::string& inputPath, std::uint64_t inputSize,
        const AacDecoder::Config& config, const Candidates& candidates);
    ~AacCandidateWalks();

    // The walk over `bytes` (the scan's own read from `offset`) when it was
    // foreseen and walked over the very same bytes: waits for it and fills
    // boundaries. False when the scan must walk.
    bool take(const AacDecoder::Config& config, std::int64_t offset, std::span<const std::uint8_t> bytes,
        std::vector<std::int64_t>& boundaries);

    // Where the walks done ahead settle [from, end) for the scan: every
    // candidate up to the position answered was walked, `isChunk(offset,
    // boundaries)` said no to each, and every other position there has a
    // head no frame starts with. The position is a candidate `isChunk`
    // accepted (`chunk` set), the first one no walk ahead settles, or `end`.
    // Only for pieces whose bytes the scan reads alike. `isChunk` runs
    // without the walks' lock: it may read the input.
    struct Settled {
        std::int64_t position = 0;
        bool chunk = false;
    };
    using IsChunk = std::function<bool(std::int64_t offset, std::span<const std::int64_t> boundaries)>;
    Settled settle(const AacDecoder::Config& config, std::int64_t from, std::int64_t end, const IsChunk& isChunk);

    // Pieces read and walked, not yet passed by the scan (for tests).
    std::size_t piecesWalked();

    // Positions searched per piece, and pieces read at most ahead of the
    // scan: together they bound the memory held.
    static constexpr std::size_t pieceBytes = 0x10000;
    static constexpr std::size_t maxPiecesAhead = 64;
    // Runs followed at most ahead of the scan (a piece each).
    static constexpr std::size_t maxRunsAhead = 64;
    // A run start is searched this far; then the scout waits for the scan.
    static constexpr std::int64_t maxRunSearch = 0x400000;

private:
    struct Piece {
        enum class State { Pending, Running, Done, Failed };
        std::int64_t start = 0;
        std::size_t positions = 0; // candidates lie in [start, start + positions)
        State state = State::Pending;
        // From start on: the positions and every candidate's walk; not
        // zeroed first, the read fills them.
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
        std::span<const std::uint8_t> held() const { return {bytes.get(), size}; }
        // Found by the walker, unless the piece came with its one candidate.
        bool candidatesFound = false;
        std::vector<std::int64_t> candidates;
        // Candidate i's boundaries are boundaries[first[i]] to boundaries[first[i + 1]].
        std::vector<std::size_t> first;
        std::vector<std::int64_t> boundaries;
    };

    AacCandidateWalks(int fd, std::uint64_t inputSize, const AacDecoder::Config& config, const Candidates& candidates,
        std::shared_ptr<WalkPool> pool);
    // Under the lock: queues the scout's next step when it has room to go on.
    void wakeScout();
    // On the pool: plans the next piece and queues its walks.
    void scoutStep();
    // Reads the piece, finds its candidates and walks each: false when it
    // cannot be read.
    bool walkPiece(Piece& piece);
    // The piece at `position`, still to be read; null at the end of the input.
    std::shared_ptr<Piece> planPiece(std::int64_t position) const;
    // A walker's part before finding candidates: false on a read error.
    bool readPiece(Piece& piece) const;
    // A walker's part before walking: the positions of the piece whose byte
    // is the first byte and whose head may start a frame.
    void findCandidates(Piece& piece) const;
    // Under the lock: drops the pieces the scan passed; the piece holding
    // `offset` once walked (null when none does or its walk failed). A
    // piece no thread took up yet is walked here, without the lock.
    std::shared_ptr<Piece> walkedPieceAt(std::unique_lock<std::mutex>& lock, std::int64_t offset);
    // The piece of the candidate right after the first run of H.264 units
    // that starts at or after `position`; null when none is found.
    std::shared_ptr<Piece> pieceAfterRun(std::int64_t position);
    // The end of the run of units starting at `position`, or -1.
    std::int64_t runEnd(std::int64_t position);
    std::size_t piecesAhead() const;
    // Under the lock: the scan asked for a walk at `offset` that no piece holds.
    void catchUp(std::int64_t offset);
    // The bytes a walk from `offset` covers, as the scan reads them.
    std::size_t walkSize(std::int64_t offset) const;

    const AacDecoder::Config m_config;
    const Candidates m_candidates;
    const AacFrameHead m_head;
    FrameWalkers m_walkers;
    // Following runs; only the scout's step uses it, one step at a time.
    ScoutWindow m_scoutWindow;

    // Under the lock:
    // Where the scout reads next (the end of the piece it reads); -1 once
    // it reached the end of the input.
    std::int64_t m_cursor = 0;
    std::uint64_t m_generation = 0;
    // The furthest walk the scan asked for and did not get.
    std::int64_t m_scanAt = -1;
    std::deque<std::shared_ptr<Piece>> m_pieces;
};
