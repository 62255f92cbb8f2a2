#include "analysers/audio/aac/AacWalkAhead.h"

#include "analysers/audio/gap/RepeatedPieceHeads.h"
#include "analysers/audio/gap/RepeatedPieceWalks.h"
#include "analysers/framing/AVC1Layout.h"

#include <algorithm>

namespace {
// The next run after a gap is searched this far: a gap longer than that is
// never walked ahead (the scan walks it), and the scout waits for the
// scan's next run.
constexpr std::int64_t kGapReach = 2 * AacWalkAhead::maxWalkBytes;
}

std::unique_ptr<AacWalkAhead> AacWalkAhead::startGaps(const std::string& inputPath, std::uint64_t inputSize,
    const AacDecoder::Config& config, std::uint32_t sliceLengthLimit, Video video)
{
    // With "single" an H.264 run may be one unit, which this scout does not follow.
    const std::size_t fewestUnits = video == Video::H264 ? avc1::minUnitsWithoutSingle : 1;
    Plan plan;
    plan.follow = Follow::Gaps;
    plan.runs = {video, sliceLengthLimit, fewestUnits, kGapReach, 0x1000};
    plan.pieceSize = maxWalkBytes;
    return start(inputPath, inputSize, config, plan, -1);
}

std::unique_ptr<AacWalkAhead> AacWalkAhead::startCandidates(const std::string& inputPath, std::uint64_t inputSize,
    const AacDecoder::Config& config, const Candidates& candidates)
{
    // A candidate's head is judged whole, as the scan judges it.
    if (candidates.from < 0 || candidates.walkBytes < AacFrameHead::usefulBytes) return nullptr;
    Plan plan;
    plan.follow = candidates.afterH264Runs ? Follow::ChunksAfterRuns
        : candidates.listedByScan         ? Follow::Listed
                                          : Follow::EveryCandidate;
    plan.runs = {Video::H264, candidates.sliceLengthLimit, 1, runReach, 0x2000};
    plan.lead = candidates.lead;
    plan.walkBytes = candidates.walkBytes;
    plan.pieceSize = candidates.walkBytes + (candidates.afterH264Runs ? 0 : pieceBytes);
    // Listed pieces come from the scan: no scout goes ahead.
    return start(inputPath, inputSize, config, plan, candidates.listedByScan ? -1 : candidates.from);
}

std::unique_ptr<AacWalkAhead> AacWalkAhead::start(const std::string& inputPath, std::uint64_t inputSize,
    const AacDecoder::Config& config, const Plan& plan, std::int64_t from)
{
    if (inputSize > static_cast<std::uint64_t>(INT64_MAX)) return nullptr;
    // Every walk decodes with this configuration: refused, none would.
    if (!AacDecoder().init(config)) return nullptr;
    std::shared_ptr<WalkPool> pool = WalkPool::shared();
    if (!pool) return nullptr;
    const int fd = walk_reads::openInput(inputPath.c_str());
    if (fd < 0) return nullptr;
    std::unique_ptr<AacWalkAhead> walks(new AacWalkAhead(fd, inputSize, config, plan, from, std::move(pool)));
    const std::lock_guard lock(walks->m_mutex);
    walks->wakeScout();
    return walks;
}

AacWalkAhead::AacWalkAhead(int fd, std::uint64_t inputSize, const AacDecoder::Config& config, const Plan& plan,
    std::int64_t from, std::shared_ptr<WalkPool> pool)
    : PooledWalks(fd, static_cast<std::int64_t>(inputSize), std::move(pool))
    , m_config(config)
    , m_plan(plan)
    , m_head(config)
    , m_search(plan.follow == Follow::EveryCandidate || plan.follow == Follow::Listed
              ? std::optional<const AacHeadSearch>(std::in_place, m_head, plan.lead)
              : std::nullopt)
    , m_runs(fd, m_inputSize, plan.runs)
    , m_cursor(from)
{
}

AacWalkAhead::~AacWalkAhead()
{
    stopWork();
}

AacWalkAhead::Piece::Piece(Shelf<Bytes>& shelf, Shelf<Lists>& listShelf)
    : buffers(shelf)
    , listShelf(listShelf)
    , lists(emptyLists(listShelf))
    , candidates(lists->candidates)
    , first(lists->first)
    , boundaries(lists->boundaries)
{
}

std::unique_ptr<AacWalkAhead::Lists> AacWalkAhead::Piece::emptyLists(Shelf<Lists>& shelf)
{
    std::unique_ptr<Lists> lists = shelf.take();
    if (!lists) return std::make_unique<Lists>();
    // A piece before held them: what it found is not this one's.
    lists->candidates.clear();
    lists->first.clear();
    lists->boundaries.clear();
    lists->walk.clear();
    return lists;
}

AacWalkAhead::Piece::~Piece()
{
    buffers.giveBack(std::move(bytes));
    listShelf.giveBack(std::move(lists));
}

void AacWalkAhead::tookRun(std::int64_t position)
{
    if (m_plan.follow != Follow::Gaps) return;
    const std::lock_guard lock(m_mutex);
    while (!m_foreseenRuns.empty() && m_foreseenRuns.front() < position) m_foreseenRuns.pop_front();
    const bool behind = m_cursor >= 0 && m_foreseenRuns.empty() && m_cursor < position;
    if (!m_foreseenRuns.empty() && m_foreseenRuns.front() == position) {
        m_foreseenRuns.pop_front();
    } else if (!behind) {
        // Passed over by the scout: start again from the scan's own run.
        // (A scout still behind the scan goes on: it catches up.)
        ++m_generation;
        m_cursor = position;
        m_foreseenRuns.clear();
        m_pieces.clear();
    }
    wakeScout();
}

bool AacWalkAhead::take(const AacDecoder::Config& config, std::int64_t offset, std::span<const std::uint8_t> bytes,
    std::vector<std::int64_t>& boundaries)
{
    if (!(config == m_config)) return false;
    std::shared_ptr<Piece> piece;
    {
        std::unique_lock lock(m_mutex);
        piece = walkedPieceAt(lock, offset);
    }
    // A walked piece no longer changes: read without the lock.
    if (!piece) return false;
    const auto found = std::lower_bound(piece->candidates.begin(), piece->candidates.end(), offset);
    if (found == piece->candidates.end() || *found != offset) return false;
    // Other bytes than the scan reads (a read error, a file that changed):
    // the walk is not theirs.
    const auto from = static_cast<std::size_t>(offset - piece->start);
    if (bytes.size() != walkSize(*piece, offset) || from + bytes.size() > piece->size) return false;
    // The very bytes walked, when lent and not changed since (windowChanging).
    const std::span<const std::uint8_t> walked = piece->held().subspan(from, bytes.size());
    if (bytes.data() != walked.data() && !std::ranges::equal(bytes, walked)) return false;
    const auto i = static_cast<std::size_t>(found - piece->candidates.begin());
    boundaries.assign(piece->boundaries.begin() + static_cast<std::ptrdiff_t>(piece->first[i]),
        piece->boundaries.begin() + static_cast<std::ptrdiff_t>(piece->first[i + 1]));
    return true;
}

std::size_t AacWalkAhead::walkListed(std::int64_t start, std::size_t positions, std::span<const std::uint8_t> held,
    std::int64_t scanAt, Held keep)
{
    if (m_plan.follow != Follow::Listed || start < 0 || start >= m_inputSize) return 0;
    // Every walk from the piece reads bytes held, its head whole as the
    // scan's search judges it, up to the end of the input.
    const std::int64_t toEnd = m_inputSize - start;
    std::size_t taken = std::min(positions, pieceBytes);
    if (static_cast<std::int64_t>(held.size()) < toEnd) {
        if (held.size() <= m_plan.walkBytes) return 0;
        taken = std::min(taken, held.size() - m_plan.walkBytes);
    }
    taken = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(taken), toEnd));
    if (taken == 0) return 0;
    auto piece = std::make_shared<Piece>(m_buffers, m_lists);
    piece->start = start;
    piece->positions = taken;
    piece->walkBytes = m_plan.walkBytes;
    piece->size = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(taken) + m_plan.walkBytes, toEnd));
    piece->lent = keep == Held::Lent;
    if (piece->lent) {
        piece->data = held.data();
    } else {
        // Copied without the lock: only the scan hands pieces over.
        holdBytes(*piece);
        std::copy_n(held.begin(), piece->size, piece->bytes.get());
    }
    const std::lock_guard lock(m_mutex);
    const auto end = [](const Piece& listed) { return listed.start + static_cast<std::int64_t>(listed.positions); };
    while (!m_pieces.empty() && end(*m_pieces.front()) <= scanAt) m_pieces.pop_front();
    if (m_pieces.size() >= maxAhead || (!m_pieces.empty() && end(*m_pieces.back()) > start)) return 0;
    m_pieces.push_back(piece);
    if (piece->lent) {
        const auto read = [](const Piece& listed) {
            return listed.state == Piece::State::Done || listed.state == Piece::State::Failed;
        };
        while (!m_lentPieces.empty() && read(*m_lentPieces.front())) m_lentPieces.pop_front();
        m_lentPieces.push_back(piece);
    }
    queueJob([this, piece] { workOnce(*piece, [this](Piece& job) { return walkPiece(job); }); });
    return taken;
}

void AacWalkAhead::windowChanging()
{
    std::unique_lock lock(m_mutex);
    // A piece no thread took up is never walked; one under way is waited for.
    for (const std::shared_ptr<Piece>& piece : m_lentPieces) {
        if (piece->state == Piece::State::Pending) piece->state = Piece::State::Failed;
        waitWorked(lock, *piece);
    }
    m_lentPieces.clear();
    std::erase_if(m_pieces, [](const std::shared_ptr<Piece>& piece) { return piece->lent; });
}

AacWalkAhead::Listed AacWalkAhead::firstListed(const AacDecoder::Config& config, AacFrameHead::Lead lead,
    std::int64_t from, std::int64_t end, const MorePieces& more)
{
    if (!(config == m_config) || m_plan.follow != Follow::Listed || lead.value != m_plan.lead.value
        || lead.mask != m_plan.lead.mask)
        return {from, false};
    std::int64_t at = from;
    while (at < end) {
        std::shared_ptr<Piece> piece;
        {
            // Pieces before `at` are kept: the scan may search from there again.
            std::unique_lock lock(m_mutex);
            const auto holding = std::ranges::find_if(m_pieces, [&](const std::shared_ptr<Piece>& listed) {
                return listed->start <= at && at < listed->start + static_cast<std::int64_t>(listed->positions);
            });
            if (holding != m_pieces.end()) piece = walked(lock, *holding, more);
        }
        if (!piece) return {at, false};
        // A walked piece no longer changes: read without the lock.
        const std::int64_t pieceEnd = std::min(end, piece->start + static_cast<std::int64_t>(piece->positions));
        const auto found = std::lower_bound(piece->candidates.begin(), piece->candidates.end(), at);
        if (found != piece->candidates.end() && *found < pieceEnd) return {*found, true};
        at = pieceEnd;
    }
    return {end, true};
}

AacWalkAhead::Settled AacWalkAhead::settle(const AacDecoder::Config& config, std::int64_t from, std::int64_t end,
    const StopsAt& stopsAt)
{
    if (!(config == m_config) || m_plan.follow != Follow::EveryCandidate) return {from, false};
    std::int64_t at = from;
    while (at < end) {
        std::shared_ptr<Piece> piece;
        {
            std::unique_lock lock(m_mutex);
            piece = walkedPieceAt(lock, at);
        }
        if (!piece) return {at, false};
        const std::int64_t pieceEnd = std::min(end, piece->start + static_cast<std::int64_t>(piece->positions));
        const std::span<const std::int64_t> walked(piece->boundaries);
        for (auto c = std::lower_bound(piece->candidates.begin(), piece->candidates.end(), at);
             c != piece->candidates.end() && *c < pieceEnd; ++c) {
            const auto i = static_cast<std::size_t>(c - piece->candidates.begin());
            if (stopsAt(*c, walked.subspan(piece->first[i], piece->first[i + 1] - piece->first[i])))
                return {*c, true};
        }
        at = pieceEnd;
    }
    return {end, false};
}

std::shared_ptr<AacWalkAhead::Piece> AacWalkAhead::walkedPieceAt(std::unique_lock<std::mutex>& lock,
    std::int64_t offset)
{
    const auto passed = [&](const Piece& piece) {
        return piece.start + static_cast<std::int64_t>(piece.positions) <= offset;
    };
    while (!m_pieces.empty() && passed(*m_pieces.front())) m_pieces.pop_front();
    wakeScout();
    if (m_pieces.empty() || m_pieces.front()->start > offset) {
        if (m_pieces.empty()) catchUp(offset);
        return nullptr;
    }
    return walked(lock, m_pieces.front(), nullptr);
}

std::shared_ptr<AacWalkAhead::Piece> AacWalkAhead::walked(std::unique_lock<std::mutex>& lock,
    std::shared_ptr<Piece> piece, const MorePieces& more)
{
    if (piece->state == Piece::State::Pending) {
        // Sooner walked here than waited for behind other work.
        lock.unlock();
        workOnce(*piece, [this](Piece& job) { return walkPiece(job); });
        lock.lock();
    }
    // While a thread walks it, the scan walks the pieces after it no thread
    // took up, and the further pieces `more` hands over, rather than idle.
    while (piece->state == Piece::State::Running) {
        if (walkNextPending(lock, *piece)) continue;
        if (!more) break;
        lock.unlock();
        const bool handedOver = more();
        lock.lock();
        if (!handedOver) break;
    }
    waitWorked(lock, *piece);
    if (piece->state == Piece::State::Failed) return nullptr;
    return piece;
}

bool AacWalkAhead::walkNextPending(std::unique_lock<std::mutex>& lock, const Piece& piece)
{
    // Rather than wait for a thread to walk `piece`, the scan walks the one
    // after it, which that thread would take up next.
    const auto pending = std::ranges::find_if(m_pieces, [&](const std::shared_ptr<Piece>& next) {
        return next->start > piece.start && next->state == Piece::State::Pending;
    });
    if (pending == m_pieces.end()) return false;
    const std::shared_ptr<Piece> next = *pending;
    lock.unlock();
    workOnce(*next, [this](Piece& job) { return walkPiece(job); });
    lock.lock();
    return true;
}

void AacWalkAhead::catchUp(std::int64_t offset)
{
    m_scanAt = std::max(m_scanAt, offset);
    // A scout of gaps goes on from the scan's runs instead.
    if (m_plan.follow == Follow::Gaps || m_cursor < 0 || m_cursor > offset) return;
    // A scout following runs drops what the scan passed and goes on, unless
    // it is far behind; a scout of pieces is past its piece: both go on from the scan.
    if (m_plan.follow == Follow::ChunksAfterRuns && offset - m_cursor < runReach) return;
    ++m_generation;
    m_cursor = offset + 1;
    wakeScout();
}

std::size_t AacWalkAhead::foreseenRuns()
{
    const std::lock_guard lock(m_mutex);
    return m_foreseenRuns.size();
}

std::size_t AacWalkAhead::walksUnderWay()
{
    const std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::ranges::count_if(m_pieces, [](const std::shared_ptr<Piece>& piece) {
        return piece->state == Piece::State::Pending || piece->state == Piece::State::Running;
    }));
}

std::size_t AacWalkAhead::piecesWalked()
{
    const std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::ranges::count_if(
        m_pieces, [](const std::shared_ptr<Piece>& piece) { return piece->state == Piece::State::Done; }));
}

bool AacWalkAhead::scoutHasRoom() const
{
    return m_cursor >= 0 && m_pieces.size() < maxAhead && m_foreseenRuns.size() < maxAhead;
}

void AacWalkAhead::wakeScout()
{
    // Woken once half the room is free, it plans many pieces a step rather
    // than one a step as the scan passes them.
    const bool halfFree = m_pieces.size() <= maxAhead / 2 && m_foreseenRuns.size() <= maxAhead / 2;
    queueScout(m_cursor >= 0 && halfFree, [this] { scoutStep(); });
}

void AacWalkAhead::scoutStep()
{
    std::unique_lock lock(m_mutex);
    // Goes on while there is room: a step queued anew would wait behind the
    // walks it queued.
    while (!m_stop && scoutHasRoom()) {
        const std::int64_t position = m_cursor;
        const std::uint64_t generation = m_generation;
        lock.unlock();
        Foreseen next;
        try {
            next = foresee(position);
        } catch (const std::exception&) {
            next = {};
        }
        lock.lock();
        if (generation != m_generation) continue;
        // At the end of the input, a read error or a lost layout the scout
        // waits: for the scan's next run, or for the scan to pass it, which
        // walks what is left.
        m_cursor = next.cursor;
        if (next.run >= 0) m_foreseenRuns.push_back(next.run);
        if (next.piece && next.piece->start > m_scanAt) {
            m_pieces.push_back(next.piece);
            queueJob([this, piece = next.piece] { workOnce(*piece, [this](Piece& job) { return walkPiece(job); }); });
        }
    }
    scoutStepEnded();
}

AacWalkAhead::Foreseen AacWalkAhead::foresee(std::int64_t position)
{
    switch (m_plan.follow) {
    case Follow::Gaps:
        return gapAfterRun(position);
    case Follow::ChunksAfterRuns:
        return chunkAfterRun(position);
    case Follow::EveryCandidate:
        return everyCandidate(position);
    case Follow::Listed:
        return {};
    }
    return {};
}

AacWalkAhead::Foreseen AacWalkAhead::gapAfterRun(std::int64_t runStart)
{
    const std::int64_t gapStart = m_runs.runEnd(runStart);
    if (gapStart < 0) return {};
    const std::int64_t next = m_runs.nextRun(gapStart, [](std::int64_t) { return true; }).start;
    if (next < 0) return {};
    const RunScout::Gap gap = m_runs.gapWalk(gapStart, next, [this](std::span<const std::uint8_t> head) {
        return m_head.opensWithLeadElement(head);
    });
    const std::int64_t limit = std::min<std::int64_t>(gap.size, AacFrameWalker::maxScanBytes);
    if (limit <= 0 || limit > maxWalkBytes || gap.start >= m_inputSize) return {nullptr, next, next};
    return {onePiece(gap.start, static_cast<std::size_t>(std::min(limit, m_inputSize - gap.start))), next, next};
}

AacWalkAhead::Foreseen AacWalkAhead::chunkAfterRun(std::int64_t from)
{
    // A chunk's candidate right behind the run confirms it.
    const RunScout::Run run
        = m_runs.nextRun(from, [this](std::int64_t end) { return end < m_inputSize && candidateAt(end); });
    if (run.start < 0) return {};
    const std::shared_ptr<Piece> piece = onePiece(run.end, static_cast<std::size_t>(
        std::min<std::int64_t>(m_plan.walkBytes, m_inputSize - run.end)));
    // The scout read its bytes already.
    const std::span<const std::uint8_t> walk = m_runs.read(run.end, piece->walkBytes);
    if (walk.size() != piece->walkBytes) return {};
    holdBytes(*piece);
    std::ranges::copy(walk, piece->bytes.get());
    return {piece, run.end + 1};
}

AacWalkAhead::Foreseen AacWalkAhead::everyCandidate(std::int64_t position)
{
    if (position >= m_inputSize) return {};
    auto piece = std::make_shared<Piece>(m_buffers, m_lists);
    piece->start = position;
    piece->walkBytes = m_plan.walkBytes;
    // Every candidate's walk lies wholly in the bytes read.
    piece->size = static_cast<std::size_t>(
        std::min<std::int64_t>(pieceBytes + m_plan.walkBytes, m_inputSize - position));
    piece->positions = std::min(pieceBytes, piece->size);
    return {piece, position + static_cast<std::int64_t>(pieceBytes)};
}

std::shared_ptr<AacWalkAhead::Piece> AacWalkAhead::onePiece(std::int64_t offset, std::size_t size)
{
    auto piece = std::make_shared<Piece>(m_buffers, m_lists);
    piece->start = offset;
    piece->positions = 1;
    piece->walkBytes = static_cast<std::uint32_t>(size);
    piece->size = size;
    piece->candidates.push_back(offset);
    piece->candidatesFound = true;
    return piece;
}

bool AacWalkAhead::candidateAt(std::int64_t offset)
{
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(m_plan.walkBytes, m_inputSize - offset));
    const std::span<const std::uint8_t> walk = m_runs.read(offset, size);
    return walk.size() == size && m_plan.lead.admits(walk[0])
        && m_head.mayStartFrame(walk.first(std::min<std::size_t>(size, AacFrameHead::usefulBytes)));
}

bool AacWalkAhead::walkPiece(Piece& piece)
{
    // Read on the thread that walks it, so that its bytes are in that
    // core's cache; one that cannot be read is left to the scan.
    std::unique_ptr<AacFrameWalker> frames = m_walkers.take();
    if (!frames) frames = std::make_unique<AacFrameWalker>();
    const bool ready = frames->ready(m_config) && readPiece(piece);
    if (ready) {
        findCandidates(piece);
        walkCandidates(piece, *frames);
    }
    m_walkers.giveBack(std::move(frames));
    return ready;
}

void AacWalkAhead::walkCandidates(Piece& piece, AacFrameWalker& frames) const
{
    piece.first.clear();
    piece.boundaries.clear();
    std::vector<std::int64_t>& walk = piece.lists->walk;
    RepeatedPieceWalks repeats(piece.held(), piece.start, piece.candidates, piece.walkBytes);
    for (std::size_t i = 0; i < piece.candidates.size(); ++i) {
        const std::int64_t offset = piece.candidates[i];
        piece.first.push_back(piece.boundaries.size());
        if (const std::optional<std::size_t> same = repeats.sameWalkAs(i)) {
            copyMovedWalk(piece, *same, offset - piece.candidates[*same]);
            continue;
        }
        const auto from = static_cast<std::size_t>(offset - piece.start);
        frames.walk(piece.data + from, static_cast<std::uint32_t>(walkSize(piece, offset)), offset, walk);
        piece.boundaries.insert(piece.boundaries.end(), walk.begin(), walk.end());
    }
    piece.first.push_back(piece.boundaries.size());
}

void AacWalkAhead::copyMovedWalk(Piece& piece, std::size_t earlier, std::int64_t distance)
{
    const std::size_t end = piece.first[earlier + 1];
    for (std::size_t k = piece.first[earlier]; k < end; ++k) piece.boundaries.push_back(piece.boundaries[k] + distance);
}

bool AacWalkAhead::readPiece(Piece& piece)
{
    if (piece.data != nullptr) return true;
    holdBytes(piece);
    return walk_reads::readAt(m_fd, piece.start, piece.size, piece.bytes.get()) == piece.size;
}

void AacWalkAhead::holdBytes(Piece& piece)
{
    piece.bytes = m_buffers.take();
    if (!piece.bytes) piece.bytes = std::make_unique_for_overwrite<Bytes>(m_plan.pieceSize);
    piece.data = piece.bytes.get();
}

void AacWalkAhead::findCandidates(Piece& piece)
{
    if (piece.candidatesFound) return;
    piece.candidatesFound = true;
    piece.candidates.clear();
    std::unique_ptr<AacHeadVerdicts> verdicts = m_verdicts.take();
    if (!verdicts) verdicts = std::make_unique<AacHeadVerdicts>();
    // Each candidate's walk holds its whole head: every walk covers more
    // bytes than a head, or runs to the end of the input, as the piece does.
    repeated_heads::findCandidates(piece.held(), piece.start, piece.positions, AacFrameHead::usefulBytes,
        [&](std::size_t from) {
            return m_search->firstKeepingVerdicts(piece.data, from, piece.positions, piece.size, *verdicts);
        },
        piece.candidates);
    m_verdicts.giveBack(std::move(verdicts));
}

std::size_t AacWalkAhead::walkSize(const Piece& piece, std::int64_t offset) const
{
    return static_cast<std::size_t>(std::min<std::int64_t>(piece.walkBytes, m_inputSize - offset));
}
