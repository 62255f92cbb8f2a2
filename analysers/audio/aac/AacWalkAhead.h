#pragma once
// Walks AAC frames ahead of the scan on the process's walk pool: the walks
// its scout plans (the gaps between the video's runs, the AAC analyser's
// candidates), a piece at a time.

#include "analysers/audio/aac/AacDecoder.h"
#include "analysers/audio/aac/AacFrameHead.h"
#include "analysers/audio/aac/AacFrameWalker.h"
#include "analysers/audio/aac/AacHeadSearch.h"
#include "analysers/audio/aac/RunScout.h"
#include "analysers/framing/AVC1SliceLimits.h"
#include "analysers/walkpool/CallbackRef.h"
#include "analysers/walkpool/PooledWalks.h"
#include "analysers/walkpool/Shelf.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Walks AAC frames ahead of the scan, on the process's walk pool. A scout
// plans the walks the scan will ask for, each job a piece of the input read
// and walked on a pool thread:
// - the gaps between the video's runs of length-prefixed units: from the
//   run the scan took, the scout finds the next run and the gap before it
//   exactly as the video's analyser cuts it, one walk per piece;
// - the AAC analyser's chunk candidates, positions whose byte is the
//   configuration's first channel element and whose head may start a frame: right
//   after each run of H.264 units, one per piece ("-aac" with H.264), or
//   all of them, a piece of the input at a time (start-code video takes
//   no positions, nor do bytes far from any H.264 run, so the scan stops at
//   every candidate);
// - the pieces of the window the scan holds, handed over by the scan
//   (walkListed) where one pool thread shares the search and the walks with
//   it: whoever comes first searches a piece and walks its candidates, and
//   the scan answers its own search from the pieces (firstListed).
// Over a packet repeated again and again, a piece's candidates whose walks
// read the bytes of one a period before take that walk's boundaries,
// moved (RepeatedPieceWalks): one round of them is decoded, not every one.
// The scan takes a result only for the very walk it asks for (same start,
// same bytes, same configuration) and walks itself otherwise, so what it
// finds never depends on the threads: a walk gives the boundaries of a fresh
// decoder wherever it runs. A piece the scan reaches before any thread took
// it up, the scan works itself. Where nothing else wants a position, the
// scan may also pass over a stretch of candidates whose walks found no chunk.
class AacWalkAhead : private PooledWalks {
public:
    // The video whose runs the scout follows.
    using Video = RunScout::Video;

    // Candidates: positions from `from` on whose byte `lead` admits, each
    // walked over at most `walkBytes` bytes.
    struct Candidates {
        AacFrameHead::Lead lead;
        std::uint32_t walkBytes = 0;
        std::int64_t from = 0;
        // Only the candidate right after each run of H.264 units, whose
        // slices are shorter than sliceLengthLimit.
        bool afterH264Runs = false;
        // Only in the pieces the scan hands over (walkListed).
        bool listedByScan = false;
        std::uint32_t sliceLengthLimit = avc1::defaultSliceLengthLimit;
    };

    // Null when the input cannot be opened again, FAAD2 refuses the
    // configuration or no pool thread starts; the scan then walks alone.
    // The gaps between the video's runs, from the first run the scan takes
    // (tookRun); slices are shorter than `sliceLengthLimit`.
    static std::unique_ptr<AacWalkAhead> startGaps(const std::string& inputPath, std::uint64_t inputSize,
        const AacDecoder::Config& config, std::uint32_t sliceLengthLimit, Video video = Video::H264);
    // The AAC analyser's chunk candidates.
    static std::unique_ptr<AacWalkAhead> startCandidates(const std::string& inputPath, std::uint64_t inputSize,
        const AacDecoder::Config& config, const Candidates& candidates);
    ~AacWalkAhead();

    // The scan took a run of units starting at `position`: a scout of gaps
    // goes on from it (from afresh when it had not foreseen that run).
    void tookRun(std::int64_t position);

    // The walk over `bytes` (the scan's own read from `offset`) when it was
    // foreseen and walked over the very same bytes: waits for it and fills
    // boundaries. False when the scan must walk.
    bool take(const AacDecoder::Config& config, std::int64_t offset, std::span<const std::uint8_t> bytes,
        std::vector<std::int64_t>& boundaries);

    // Where the walks of every candidate done ahead settle [from, end) for
    // the scan: every candidate up to the position answered was walked,
    // `stopsAt(offset, boundaries)` said no to each, and every other
    // position there has a head no frame starts with. The position is a
    // candidate `stopsAt` stopped at (`stopped` set: a chunk, or a walk the
    // scan analyses itself), the first one no walk ahead settles, or `end`
    // (`from` unless every candidate is walked). Only for pieces whose
    // bytes the scan reads alike. `stopsAt` runs without the walks' lock:
    // it may read the input.
    struct Settled {
        std::int64_t position = 0;
        bool stopped = false;
    };
    using StopsAt = CallbackRef<bool(std::int64_t offset, std::span<const std::int64_t> boundaries)>;
    Settled settle(const AacDecoder::Config& config, std::int64_t from, std::int64_t end, const StopsAt& stopsAt);

    // The scan holds `held`, the input's bytes from `start`: a piece of at
    // most `positions` positions from there (and of the bytes their walks
    // read) is searched and walked on the pool, over a copy, or over `held`
    // itself when it is `lent`: it stays as it is until windowChanging().
    // The positions taken: as many as the bytes held give every walk whole,
    // 0 (refused) unless the scan hands its pieces over, when the piece
    // would overlap one handed over before or too many lie ahead of `scanAt`.
    enum class Held { Copied, Lent };
    std::size_t walkListed(std::int64_t start, std::size_t positions, std::span<const std::uint8_t> held,
        std::int64_t scanAt, Held keep = Held::Copied);
    // The bytes lent may change from now on: no thread reads them any more
    // when it returns, and the pieces over them are dropped.
    void windowChanging();
    // The first candidate in [from, end) as the pieces handed over found it
    // (`end` when there is none), the scan's own search for the `lead` and
    // the configuration given; `covered` unset where a position no piece
    // searched comes first (`position`). Where the scan would wait for a
    // thread to walk a piece and no piece after it waits to be walked,
    // `more` hands over another (true when it did), which the scan walks.
    struct Listed {
        std::int64_t position = 0;
        bool covered = false;
    };
    using MorePieces = CallbackRef<bool()>;
    Listed firstListed(const AacDecoder::Config& config, AacFrameHead::Lead lead, std::int64_t from,
        std::int64_t end, const MorePieces& more = nullptr);

    // Whether it walks candidates rather than gaps.
    bool walksCandidates() const { return m_plan.follow != Follow::Gaps; }
    // Whether the scan lists the candidates it walks.
    bool walksListed() const { return m_plan.follow == Follow::Listed; }

    // Runs foreseen and not yet taken, pieces not yet walked and pieces
    // walked the scan has not passed (for tests).
    std::size_t foreseenRuns();
    std::size_t walksUnderWay();
    std::size_t piecesWalked();

    // Positions searched per piece of every candidate.
    static constexpr std::size_t pieceBytes = 0x10000;
    // Pieces, and runs, at most ahead of the scan: with the bytes per piece
    // they bound the memory held.
    static constexpr std::size_t maxAhead = 64;
    // Gaps larger than this are walked by the scan.
    static constexpr std::uint32_t maxWalkBytes = 0x10000;
    // A run with a chunk behind it is searched this far; then the scout
    // waits for the scan to come near.
    static constexpr std::int64_t runReach = 0x400000;

private:
    enum class Follow { Gaps, ChunksAfterRuns, EveryCandidate, Listed };
    struct Plan {
        Follow follow = Follow::Gaps;
        RunScout::Rule runs;
        AacFrameHead::Lead lead;
        // Every candidate's walk covers at most this; a gap's is its own.
        std::uint32_t walkBytes = 0;
        // The most bytes a piece reads.
        std::size_t pieceSize = 0;
    };
    using Bytes = std::uint8_t[];

    // A piece's lists, kept with their capacity from piece to piece.
    struct Lists {
        std::vector<std::int64_t> candidates;
        std::vector<std::size_t> first;
        std::vector<std::int64_t> boundaries;
        // One candidate's walk, before it joins the boundaries.
        std::vector<std::int64_t> walk;
    };
    struct Piece {
        enum class State { Pending, Running, Done, Failed };
        Piece(Shelf<Bytes>& shelf, Shelf<Lists>& listShelf);
        ~Piece();
        Piece(const Piece&) = delete;
        Piece& operator=(const Piece&) = delete;
        static std::unique_ptr<Lists> emptyLists(Shelf<Lists>& shelf);

        std::int64_t start = 0;
        std::size_t positions = 0; // candidates lie in [start, start + positions)
        std::uint32_t walkBytes = 0; // each candidate's walk covers at most this
        State state = State::Pending;
        // From start on: the positions and every candidate's walk, in a
        // buffer of the piece's own (not zeroed first, the read fills it) or
        // lent by the scan.
        Shelf<Bytes>& buffers;
        std::unique_ptr<Bytes> bytes;
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        bool lent = false;
        std::span<const std::uint8_t> held() const { return {data, size}; }
        // Found by the walker, unless the piece came with its one candidate.
        bool candidatesFound = false;
        // Empty when the piece is made, whichever piece held them before.
        Shelf<Lists>& listShelf;
        std::unique_ptr<Lists> lists;
        std::vector<std::int64_t>& candidates;
        // Candidate i's boundaries are boundaries[first[i]] to boundaries[first[i + 1]].
        std::vector<std::size_t>& first;
        std::vector<std::int64_t>& boundaries;
    };
    // What a scout step found: the piece to walk (if any), where the scout
    // goes on (-1: nowhere until the scan's next run) and the run it foresaw.
    struct Foreseen {
        std::shared_ptr<Piece> piece;
        std::int64_t cursor = -1;
        std::int64_t run = -1;
    };

    static std::unique_ptr<AacWalkAhead> start(const std::string& inputPath, std::uint64_t inputSize,
        const AacDecoder::Config& config, const Plan& plan, std::int64_t from);
    AacWalkAhead(int fd, std::uint64_t inputSize, const AacDecoder::Config& config, const Plan& plan,
        std::int64_t from, std::shared_ptr<WalkPool> pool);

    // Under the lock: whether the scout has somewhere to go and room ahead.
    bool scoutHasRoom() const;
    // Under the lock: queues the scout's next step when it has room to go on.
    void wakeScout();
    // On the pool: plans pieces while there is room and queues their walks.
    void scoutStep();
    // The next piece from the scout's position.
    Foreseen foresee(std::int64_t position);
    Foreseen gapAfterRun(std::int64_t runStart);
    Foreseen chunkAfterRun(std::int64_t from);
    Foreseen everyCandidate(std::int64_t position);
    // A piece of one candidate at `offset`, its walk `size` bytes.
    std::shared_ptr<Piece> onePiece(std::int64_t offset, std::size_t size);
    // Whether a candidate's walk at `offset`, as the scout reads it, may start a frame.
    bool candidateAt(std::int64_t offset);

    // Reads the piece, finds its candidates and walks each: false when it
    // cannot be read.
    bool walkPiece(Piece& piece);
    // Adds to the piece's boundaries, as the next candidate's, those of an
    // earlier candidate's walk moved by `distance`: a walk over the same bytes.
    static void copyMovedWalk(Piece& piece, std::size_t earlier, std::int64_t distance);
    // A walker's part before finding candidates: false on a read error.
    bool readPiece(Piece& piece);
    // Gives the piece a buffer of its own.
    void holdBytes(Piece& piece);
    // A walker's part before walking: the positions of the piece whose byte
    // the lead admits and whose head may start a frame (the verdicts of
    // heads met again kept in a table one walker at a time uses).
    void findCandidates(Piece& piece);
    // Walks each candidate of the piece, or takes the walk of one a period
    // before over the same bytes.
    void walkCandidates(Piece& piece, AacFrameWalker& frames) const;
    // Under the lock: drops the pieces the scan passed; the piece holding
    // `offset` once walked (null when none does or its walk failed).
    std::shared_ptr<Piece> walkedPieceAt(std::unique_lock<std::mutex>& lock, std::int64_t offset);
    // Under `lock`: `piece` once walked, null when its walk failed. A piece
    // no thread took up yet is walked here, without the lock, and while a
    // thread walks it, the pieces after it no thread took up, and those
    // `more` hands over (may be null).
    std::shared_ptr<Piece> walked(std::unique_lock<std::mutex>& lock, std::shared_ptr<Piece> piece,
        const MorePieces& more);
    // Under `lock`: walks here the first piece after `piece` no thread took
    // up; false when there is none.
    bool walkNextPending(std::unique_lock<std::mutex>& lock, const Piece& piece);
    // Under the lock: the scan asked for a walk at `offset` that no piece holds.
    void catchUp(std::int64_t offset);
    // The bytes a walk of the piece from `offset` covers, as the scan reads them.
    std::size_t walkSize(const Piece& piece, std::int64_t offset) const;

    const AacDecoder::Config m_config;
    const Plan m_plan;
    const AacFrameHead m_head;
    // Every candidate's search, for a plan of every candidate or of the scan's pieces.
    std::optional<const AacHeadSearch> m_search;
    Shelf<AacFrameWalker> m_walkers;
    Shelf<AacHeadVerdicts> m_verdicts;
    // Both outlive every piece.
    Shelf<Bytes> m_buffers;
    Shelf<Lists> m_lists;
    // Only the scout's step uses it, one step at a time.
    RunScout m_runs;

    // Under the lock:
    // Where the scout goes on; -1 when it has nowhere to go (the end of the
    // input, or a scout of gaps waiting for the scan's next run).
    std::int64_t m_cursor = -1;
    std::uint64_t m_generation = 0;
    // The furthest walk the scan asked for and did not get.
    std::int64_t m_scanAt = -1;
    // Run starts the scout of gaps found, in order.
    std::deque<std::int64_t> m_foreseenRuns;
    std::deque<std::shared_ptr<Piece>> m_pieces;
    // Pieces over lent bytes a thread may still read, the scan's passed ones too.
    std::deque<std::shared_ptr<Piece>> m_lentPieces;
};
