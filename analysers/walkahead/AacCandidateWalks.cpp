/*
 * Finds and walks AAC candidates on pool threads while the scan collects the results; both sides
 * meet in m_pieces, under m_mutex. A scout step plans a piece from m_cursor, appends it and queues
 * a job that reads and walks it without the lock. take and settle drop the pieces behind their
 * offset, then wait for the one that holds it, so the scan has to ask in rising order. When the
 * scan overtakes the scout, catchUp moves the cursor and raises m_generation, which makes a step
 * still under way discard its result.
 */
#include "analysers/walkahead/AacCandidateWalks.h"

#include "analysers/video/AVC1Layout.h"
#include "analysers/audio/AacFrameWalker.h"
#include "core/byte_blocks.h"
#include "core/byte_helpers.h"

#include <algorithm>

namespace {
// Bytes that show whether a NAL unit may start: its length prefix and header.
constexpr std::size_t kNalProbeBytes = 5;
// Following runs, the scout reads unit heads and the gaps, not the pictures
// between them, which a larger window would copy in.
constexpr std::size_t kRunScoutWindow = 0x2000;
}

std::unique_ptr<AacCandidateWalks> AacCandidateWalks::start(const std::string& inputPath, std::uint64_t inputSize,
    const AacDecoder::Config& config, const Candidates& candidates)
{
    // Offsets are signed 64-bit throughout, and a walk of no bytes could settle nothing.
    if (inputSize > static_cast<std::uint64_t>(INT64_MAX) || candidates.from < 0 || candidates.walkBytes == 0)
        return nullptr;
    // Every walk decodes with this configuration: refused, none would.
    if (!AacDecoder().init(config)) return nullptr;
    std::shared_ptr<WalkPool> pool = WalkPool::shared();
    if (!pool) return nullptr;
    // Opened last, so that none of the refusals above has a descriptor to close.
    const int fd = walk_reads::openInput(inputPath.c_str());
    if (fd < 0) return nullptr;
    std::unique_ptr<AacCandidateWalks> walks(
        new AacCandidateWalks(fd, inputSize, config, candidates, std::move(pool)));
    // wakeScout expects the lock, even though the scan does not hold the object yet.
    const std::lock_guard lock(walks->m_mutex);
    walks->wakeScout();
    return walks;
}

AacCandidateWalks::AacCandidateWalks(int fd, std::uint64_t inputSize, const AacDecoder::Config& config,
    const Candidates& candidates, std::shared_ptr<WalkPool> pool)
    : PooledWalks(fd, static_cast<std::int64_t>(inputSize), std::move(pool))
    , m_config(config)
    , m_candidates(candidates)
    , m_head(config)
    , m_scoutWindow(fd, m_inputSize, kRunScoutWindow)
    , m_cursor(candidates.from)
{
}

AacCandidateWalks::~AacCandidateWalks()
{
    // Has to happen here and not in the base: the jobs use this class's members, which are gone by
    // the time the base is destroyed.
    stopWork();
}

bool AacCandidateWalks::take(const AacDecoder::Config& config, std::int64_t offset,
    std::span<const std::uint8_t> bytes, std::vector<std::int64_t>& boundaries)
{
    if (!(config == m_config)) return false;
    std::unique_lock lock(m_mutex);
    const std::shared_ptr<Piece> piece = walkedPieceAt(lock, offset);
    if (!piece) return false;
    // Candidates are stored in rising order, which this search and the one in settle rely on.
    const auto found = std::lower_bound(piece->candidates.begin(), piece->candidates.end(), offset);
    if (found == piece->candidates.end() || *found != offset) return false;
    // Other bytes than the scan reads (a read error, a file that changed):
    // the walk is not theirs.
    const auto from = static_cast<std::size_t>(offset - piece->start);
    // The size is compared first: a piece holds a full walk for each of its candidates, so the
    // subspan then stays inside its bytes.
    if (bytes.size() != walkSize(offset) || !std::ranges::equal(bytes, piece->held().subspan(from, bytes.size())))
        return false;
    const auto i = static_cast<std::size_t>(found - piece->candidates.begin());
    boundaries.assign(piece->boundaries.begin() + static_cast<std::ptrdiff_t>(piece->first[i]),
        piece->boundaries.begin() + static_cast<std::ptrdiff_t>(piece->first[i + 1]));
    return true;
}

AacCandidateWalks::Settled AacCandidateWalks::settle(const AacDecoder::Config& config, std::int64_t from,
    std::int64_t end, const IsChunk& isChunk)
{
    // A piece behind an H.264 run knows one position only and says nothing of those around it, so
    // nothing is settled from such pieces.
    if (!(config == m_config) || m_candidates.afterH264Runs) return {from, false};
    std::int64_t at = from;
    while (at < end) {
        std::shared_ptr<Piece> piece;
        {
            // The lock ends with this block, before isChunk runs.
            std::unique_lock lock(m_mutex);
            piece = walkedPieceAt(lock, at);
        }
        // A walked piece no longer changes: read without the lock.
        if (!piece) return {at, false};
        // The piece may reach past the stretch asked for: one of 0x10000 positions at 0x10000 is
        // used only up to 0x18000 when end lies there.
        const std::int64_t pieceEnd = std::min(end, piece->start + static_cast<std::int64_t>(piece->positions));
        const std::span<const std::int64_t> walked(piece->boundaries);
        for (auto c = std::lower_bound(piece->candidates.begin(), piece->candidates.end(), at);
             c != piece->candidates.end() && *c < pieceEnd; ++c) {
            const auto i = static_cast<std::size_t>(c - piece->candidates.begin());
            if (isChunk(*c, walked.subspan(piece->first[i], piece->first[i + 1] - piece->first[i])))
                return {*c, true};
        }
        // The piece held `at`, so this moves forward each time and the loop ends.
        at = pieceEnd;
    }
    return {end, false};
}

std::shared_ptr<AacCandidateWalks::Piece> AacCandidateWalks::walkedPieceAt(std::unique_lock<std::mutex>& lock,
    std::int64_t offset)
{
    // A piece at 100 with 50 positions still serves offset 149 and is passed at 150.
    const auto passed = [&](const Piece& piece) {
        return piece.start + static_cast<std::int64_t>(piece.positions) <= offset;
    };
    while (!m_pieces.empty() && passed(*m_pieces.front())) m_pieces.pop_front();
    // Dropping pieces may have made room for the scout.
    wakeScout();
    // A first piece that starts later is still of use, so the scout is sent on only when no piece
    // is left.
    if (m_pieces.empty() || m_pieces.front()->start > offset) {
        if (m_pieces.empty()) catchUp(offset);
        return nullptr;
    }
    // This copy keeps the piece alive while the lock is released below.
    const std::shared_ptr<Piece> piece = m_pieces.front();
    if (piece->state == Piece::State::Pending) {
        // Sooner walked here than waited for behind other work.
        lock.unlock();
        workOnce(*piece, [this](Piece& job) { return walkPiece(job); });
        lock.lock();
    }
    // Covers a piece that a pool thread took up, be it before the test above or just after the
    // lock was released.
    waitWorked(lock, *piece);
    if (piece->state == Piece::State::Failed) return nullptr;
    return piece;
}

std::size_t AacCandidateWalks::piecesWalked()
{
    const std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::ranges::count_if(
        m_pieces, [](const std::shared_ptr<Piece>& piece) { return piece->state == Piece::State::Done; }));
}

void AacCandidateWalks::catchUp(std::int64_t offset)
{
    // scoutStep drops a piece that starts at or before this mark.
    m_scanAt = std::max(m_scanAt, offset);
    // A scout that has ended stays so, and one already reading beyond the offset needs no push.
    if (m_cursor < 0 || m_cursor > offset) return;
    // A scout following runs drops what the scan passed and goes on, unless
    // it is far behind; a scout of pieces is past its piece: both go on from the scan.
    if (m_candidates.afterH264Runs && offset - m_cursor < maxRunSearch) return;
    // The new number makes a step under way throw its piece away; the cursor skips the offset
    // itself, which the scan now walks.
    ++m_generation;
    m_cursor = offset + 1;
    wakeScout();
}

void AacCandidateWalks::wakeScout()
{
    queueScout(m_cursor >= 0 && m_pieces.size() < piecesAhead(), [this] { scoutStep(); });
}

void AacCandidateWalks::scoutStep()
{
    std::unique_lock lock(m_mutex);
    // Both are copied under the lock, since catchUp may change them while the piece is being
    // planned.
    const std::int64_t position = m_cursor;
    const std::uint64_t generation = m_generation;
    // Moved before the planning, so that catchUp sees the stretch being planned as covered and
    // does not send the scout there again.
    if (!m_candidates.afterH264Runs) m_cursor = position + static_cast<std::int64_t>(pieceBytes);
    lock.unlock();
    std::shared_ptr<Piece> piece;
    try {
        piece = m_candidates.afterH264Runs ? pieceAfterRun(position) : planPiece(position);
    } catch (const std::exception&) {
        piece = nullptr;
    }
    lock.lock();
    scoutStepEnded();
    // The cursor now belongs to a newer generation: storing this step's outcome would undo what
    // catchUp set.
    if (generation != m_generation || m_stop) {
        wakeScout();
        return;
    }
    // At the end of the input (or a read error, or no run found) the
    // scout waits for the scan to pass it, and the scan walks what is left.
    if (!piece) {
        m_cursor = -1;
        return;
    }
    // The next run is searched from just behind this candidate.
    if (m_candidates.afterH264Runs) m_cursor = piece->start + 1;
    // The scan already asked at or beyond this start and went on alone, so the piece would come
    // too late.
    if (piece->start > m_scanAt) {
        m_pieces.push_back(piece);
        // The job holds its own reference, so the piece outlives its removal from m_pieces.
        queueJob([this, piece] { workOnce(*piece, [this](Piece& job) { return walkPiece(job); }); });
    }
    wakeScout();
}

bool AacCandidateWalks::walkPiece(Piece& piece)
{
    // Read on the thread that walks it, so that its bytes are in that
    // core's cache; one that cannot be read is left to the scan.
    std::unique_ptr<AacFrameWalker> frames = m_walkers.take();
    if (!frames->ready(m_config) || !readPiece(piece)) return false;
    findCandidates(piece);
    piece.first.clear();
    piece.boundaries.clear();
    std::vector<std::int64_t> walk;
    for (const std::int64_t offset : piece.candidates) {
        const auto from = static_cast<std::size_t>(offset - piece.start);
        frames->walk(piece.bytes.get() + from, static_cast<std::uint32_t>(walkSize(offset)), offset, walk);
        // Noted before the walk's boundaries are appended: walks of 3, 0 and 2 boundaries give 0,
        // 3, 3 and, with the closing entry after the loop, 5. That last entry lets a reader use
        // first[i + 1] for the last candidate too.
        piece.first.push_back(piece.boundaries.size());
        piece.boundaries.insert(piece.boundaries.end(), walk.begin(), walk.end());
    }
    piece.first.push_back(piece.boundaries.size());
    m_walkers.giveBack(std::move(frames));
    return true;
}

std::shared_ptr<AacCandidateWalks::Piece> AacCandidateWalks::planPiece(std::int64_t position) const
{
    if (position >= m_inputSize) return nullptr;
    auto piece = std::make_shared<Piece>();
    piece->start = position;
    // Every candidate's walk lies wholly in the bytes read.
    piece->size = static_cast<std::size_t>(
        std::min<std::int64_t>(pieceBytes + m_candidates.walkBytes, m_inputSize - position));
    piece->positions = std::min(pieceBytes, piece->size);
    return piece;
}

bool AacCandidateWalks::readPiece(Piece& piece) const
{
    // A piece found behind a run brings its bytes along.
    if (piece.bytes) return true;
    piece.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(piece.size);
    return walk_reads::readAt(m_fd, piece.start, piece.size, piece.bytes.get()) == piece.size;
}

void AacCandidateWalks::findCandidates(Piece& piece) const
{
    if (piece.candidatesFound) return;
    piece.candidatesFound = true;
    piece.candidates.clear();
    const std::uint8_t* bytes = piece.bytes.get();
    // Only the positions are searched: a match in the bytes after them belongs to the next piece.
    byte_blocks::forEachEqual(bytes, piece.positions, m_candidates.firstByte, [&](std::size_t i) {
        const std::int64_t at = piece.start + static_cast<std::int64_t>(i);
        const std::size_t head = std::min<std::size_t>(walkSize(at), AacFrameHead::usefulBytes);
        if (m_head.mayStartFrame({bytes + i, head})) piece.candidates.push_back(at);
    });
}

std::size_t AacCandidateWalks::piecesAhead() const
{
    return m_candidates.afterH264Runs ? maxRunsAhead : maxPiecesAhead;
}

std::shared_ptr<AacCandidateWalks::Piece> AacCandidateWalks::pieceAfterRun(std::int64_t position)
{
    for (std::int64_t at = position; at - position < maxRunSearch; ++at) {
        const std::span<const std::uint8_t> head = m_scoutWindow.read(at, kNalProbeBytes);
        if (head.size() < kNalProbeBytes) return nullptr;
        // A cheap test before the run is followed; a first byte of 0 also keeps the unit's length
        // below 16 MiB.
        if (head[0] != 0 || !isPlausibleNal(head[4], readBE32(head.data()), m_candidates.sliceLengthLimit)) continue;
        const std::int64_t end = runEnd(at);
        // A run that reaches the end of the input has no byte behind it to walk.
        if (end < 0 || end >= m_inputSize) continue;
        // A chunk's candidate right behind the run confirms it.
        const std::size_t size = walkSize(end);
        const std::span<const std::uint8_t> walk = m_scoutWindow.read(end, size);
        if (walk.size() != size) return nullptr;
        if (walk[0] != m_candidates.firstByte
            || !m_head.mayStartFrame(walk.first(std::min<std::size_t>(size, AacFrameHead::usefulBytes))))
            continue;
        auto piece = std::make_shared<Piece>();
        piece->start = end;
        // With a single position the piece is passed as soon as the scan moves one byte on.
        piece->positions = 1;
        // The span only views the scout's window, which later reads reuse, so the piece takes a
        // copy.
        piece->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(walk.size());
        std::ranges::copy(walk, piece->bytes.get());
        piece->size = walk.size();
        piece->candidates.push_back(end);
        piece->candidatesFound = true;
        return piece;
    }
    return nullptr;
}

std::int64_t AacCandidateWalks::runEnd(std::int64_t position)
{
    std::int64_t offset = position;
    while (offset - position <= avc1::maxRunBytes) {
        const std::span<const std::uint8_t> head = m_scoutWindow.read(offset, avc1::minHeadBytes);
        if (head.size() < avc1::minHeadBytes || !avc1::unitJoinsRun(head, offset, m_inputSize, m_candidates.sliceLengthLimit))
            break;
        // The prefix does not count its own four bytes: 00 00 01 00 moves on by 260.
        offset += 4 + static_cast<std::int64_t>(readBE32(head.data()));
    }
    // -1 tells that not even the first unit joined, as against a run that ends somewhere.
    return offset > position ? offset : -1;
}

std::size_t AacCandidateWalks::walkSize(std::int64_t offset) const
{
    // Shorter near the end: with walkBytes at 4096 and 1000 bytes left, the walk covers 1000. take
    // compares the scan's read with this size.
    return static_cast<std::size_t>(std::min<std::int64_t>(m_candidates.walkBytes, m_inputSize - offset));
}
