/*
 * Decodes AAC candidates on other threads before the scan reaches them. A scout thread plans
 * pieces of the input, walker threads find and decode the candidates in them, and the scan
 * collects the boundaries through take() or settle(). The pieces wait in a queue guarded by one
 * mutex, and those the scan has passed are dropped, which makes room for the scout. Depending on
 * the options, a piece covers a block of positions or just the one position behind a run of H.264
 * units. Where no walk is at hand, the scan is told so and does its own.
 */
#include "analysers/AacCandidateWalks.h"

#include "analysers/AVC1Layout.h"
#include "analysers/AacFrameWalker.h"
#include "analysers/AacWalkerThreads.h"
#include "core/byte_blocks.h"
#include "core/byte_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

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
    // Offsets are signed 64-bit here, so a larger input could not be addressed.
    if (inputSize > static_cast<std::uint64_t>(INT64_MAX) || candidates.from < 0 || candidates.walkBytes == 0)
        return nullptr;
    // Every walker decodes with this configuration: refused, none would.
    if (!AacDecoder().init(config)) return nullptr;
    const int fd = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The object owns the descriptor from here on: its destructor closes it, on the early return
    // below too.
    std::unique_ptr<AacCandidateWalks> walks(new AacCandidateWalks(fd, inputSize, config, candidates));
    try {
        walks->m_threads.emplace_back(&AacCandidateWalks::scout, walks.get());
        for (unsigned i = 0; i < aac_walkers::count(); ++i)
            walks->m_threads.emplace_back(&AacCandidateWalks::walker, walks.get());
    } catch (const std::system_error&) {
        // No thread to spare: the scan walks alone (the destructor joins those started).
        return nullptr;
    }
    return walks;
}

AacCandidateWalks::AacCandidateWalks(int fd, std::uint64_t inputSize, const AacDecoder::Config& config,
    const Candidates& candidates)
    : m_fd(fd)
    , m_inputSize(static_cast<std::int64_t>(inputSize))
    , m_config(config)
    , m_candidates(candidates)
    , m_head(config)
    , m_cursor(candidates.from)
{
}

AacCandidateWalks::~AacCandidateWalks()
{
    // The threads read through m_fd, so they must have ended before it is closed.
    aac_walkers::stopThreads(m_mutex, m_stop, m_scoutWake, m_walkerWake, m_threads);
    ::close(m_fd);
}

// False means that the scan has to walk offset itself; boundaries is then untouched.
bool AacCandidateWalks::take(const AacDecoder::Config& config, std::int64_t offset,
    std::span<const std::uint8_t> bytes, std::vector<std::int64_t>& boundaries)
{
    if (!(config == m_config)) return false;
    std::unique_lock lock(m_mutex);
    const std::shared_ptr<Piece> piece = walkedPieceAt(lock, offset);
    if (!piece) return false;
    const auto found = std::lower_bound(piece->candidates.begin(), piece->candidates.end(), offset);
    if (found == piece->candidates.end() || *found != offset) return false;
    // Other bytes than the scan reads (a read error, a file that changed):
    // the walk is not theirs.
    const auto from = static_cast<std::size_t>(offset - piece->start);
    // The size is compared first: it ensures that the subspan lies inside the piece, which holds
    // walkSize() bytes from each of its candidates.
    if (bytes.size() != walkSize(offset) || !std::ranges::equal(bytes, piece->held().subspan(from, bytes.size())))
        return false;
    const auto i = static_cast<std::size_t>(found - piece->candidates.begin());
    // Copied, not moved, so the piece stays whole for a later take() or settle().
    boundaries.assign(piece->boundaries.begin() + static_cast<std::ptrdiff_t>(piece->first[i]),
        piece->boundaries.begin() + static_cast<std::ptrdiff_t>(piece->first[i + 1]));
    return true;
}

// Goes through the candidates from `from` on and returns the first that makes a chunk, with true.
// Otherwise it returns how far it got, with false: `end`, or the first position without a walked
// piece. Positions that findCandidates() left out count as no chunk. isChunk is called with the
// mutex held, so it must not call back into a method that locks it.
AacCandidateWalks::Settled AacCandidateWalks::settle(const AacDecoder::Config& config, std::int64_t from,
    std::int64_t end, const IsChunk& isChunk)
{
    // Behind H.264 runs a piece covers a single position, so the positions between pieces were not
    // examined and cannot be settled.
    if (!(config == m_config) || m_candidates.afterH264Runs) return {from, false};
    std::unique_lock lock(m_mutex);
    std::int64_t at = from;
    while (at < end) {
        const std::shared_ptr<Piece> piece = walkedPieceAt(lock, at);
        if (!piece) return {at, false};
        const std::int64_t pieceEnd = std::min(end, piece->start + static_cast<std::int64_t>(piece->positions));
        const std::span<const std::int64_t> walked(piece->boundaries);
        for (auto c = std::lower_bound(piece->candidates.begin(), piece->candidates.end(), at);
             c != piece->candidates.end() && *c < pieceEnd; ++c) {
            const auto i = static_cast<std::size_t>(c - piece->candidates.begin());
            if (isChunk(*c, walked.subspan(piece->first[i], piece->first[i + 1] - piece->first[i])))
                return {*c, true};
        }
        at = pieceEnd;
    }
    return {end, false};
}

// Expects the mutex held. Drops the pieces that end at or before offset, then waits for the one
// covering it. Null when no piece covers offset or its walk failed.
std::shared_ptr<AacCandidateWalks::Piece> AacCandidateWalks::walkedPieceAt(std::unique_lock<std::mutex>& lock,
    std::int64_t offset)
{
    const auto passed = [&](const Piece& piece) {
        return piece.start + static_cast<std::int64_t>(piece.positions) <= offset;
    };
    while (!m_pieces.empty() && passed(*m_pieces.front())) {
        m_pieces.pop_front();
        m_scoutWake.notify_one();
    }
    if (m_pieces.empty() || m_pieces.front()->start > offset) {
        // A queue whose first piece starts further on is left alone, as the scan may still reach
        // that piece.
        if (m_pieces.empty()) catchUp(offset);
        return nullptr;
    }
    const std::shared_ptr<Piece> piece = m_pieces.front();
    // finish() notifies only while this is set, so it is set before the wait releases the mutex. A
    // piece no walker has begun is waited for too, unlike in AacWalkAhead::take().
    m_scanWaits = true;
    m_pieceDone.wait(lock, [&] { return piece->state == Piece::State::Done || piece->state == Piece::State::Failed; });
    m_scanWaits = false;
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
    m_scanAt = std::max(m_scanAt, offset);
    if (m_cursor < 0 || m_cursor > offset) return;
    // A scout following runs drops what the scan passed and goes on, unless
    // it is far behind; a scout of pieces is past its piece: both go on from the scan.
    if (m_candidates.afterH264Runs && offset - m_cursor < maxRunSearch) return;
    // Makes the scout throw away the piece it may be planning without the lock. The scan is
    // already at offset and walks it itself, so planning resumes one byte later.
    ++m_generation;
    m_cursor = offset + 1;
    m_scoutWake.notify_one();
}

void AacCandidateWalks::scout()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_scoutWake.wait(lock, [&] { return m_stop || (m_cursor >= 0 && m_pieces.size() < piecesAhead()); });
        if (m_stop) return;
        const std::int64_t position = m_cursor;
        const std::uint64_t generation = m_generation;
        // Blocks have a fixed step, so the cursor can move before the lock is released. Behind
        // runs the next position is known only once a piece is found.
        if (!m_candidates.afterH264Runs) m_cursor = position + static_cast<std::int64_t>(pieceBytes);
        lock.unlock();
        std::shared_ptr<Piece> piece;
        // An exception leaving a thread's function would end the program; here it counts as no
        // piece.
        try {
            piece = m_candidates.afterH264Runs ? pieceAfterRun(position) : planPiece(position);
        } catch (const std::exception&) {
            piece = nullptr;
        }
        lock.lock();
        // catchUp() has set a new cursor in the meantime, which the lines below would overwrite.
        if (generation != m_generation) continue;
        // At the end of the input (or a read error, or no run found) the
        // scout waits for the scan to pass it, and the scan walks what is left.
        if (!piece) {
            m_cursor = -1;
            continue;
        }
        if (m_candidates.afterH264Runs) m_cursor = piece->start + 1;
        // The scan got there first, so the walk would come too late.
        if (piece->start <= m_scanAt) continue;
        m_pieces.push_back(std::move(piece));
        m_walkerWake.notify_one();
    }
}

std::shared_ptr<AacCandidateWalks::Piece> AacCandidateWalks::planPiece(std::int64_t position) const
{
    if (position >= m_inputSize) return nullptr;
    auto piece = std::make_shared<Piece>();
    piece->start = position;
    // Every candidate's walk lies wholly in the bytes read.
    piece->size = static_cast<std::size_t>(
        std::min<std::int64_t>(pieceBytes + m_candidates.walkBytes, m_inputSize - position));
    // Pieces step by pieceBytes but read walkBytes more, so neighbours overlap. With 100 and 20 in
    // an input of 250 bytes, the pieces at 0, 100 and 200 hold 120, 120 and 50 bytes and cover
    // 100, 100 and 50 positions.
    piece->positions = std::min(pieceBytes, piece->size);
    return piece;
}

bool AacCandidateWalks::readPiece(Piece& piece) const
{
    // Pieces behind a run arrive with their bytes, copied by the scout.
    if (piece.bytes) return true;
    piece.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(piece.size);
    return aac_walkers::readAt(m_fd, piece.start, piece.size, piece.bytes.get()) == piece.size;
}

void AacCandidateWalks::findCandidates(Piece& piece) const
{
    if (piece.candidatesFound) return;
    piece.candidatesFound = true;
    piece.candidates.clear();
    const std::uint8_t* bytes = piece.bytes.get();
    // Only the piece's own positions are searched; the bytes after them serve the walks and belong
    // to the next piece. The list must stay in ascending order, because take() and settle() use a
    // binary search on it.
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

// Tries byte after byte as the start of a run, up to maxRunSearch. A start that leads nowhere
// moves the search on by one byte only, since the true start may lie inside what looked like a
// run.
std::shared_ptr<AacCandidateWalks::Piece> AacCandidateWalks::pieceAfterRun(std::int64_t position)
{
    for (std::int64_t at = position; at - position < maxRunSearch; ++at) {
        const std::span<const std::uint8_t> head = scoutRead(at, kNalProbeBytes);
        if (head.size() < kNalProbeBytes) return nullptr;
        // Lengths within avc1::sliceLengthLimit() are below 0x1000000, so their big-endian prefix
        // starts with a zero byte. Testing that first spares the fuller check elsewhere.
        if (head[0] != 0 || !isPlausibleNal(head[4], readBE32(head.data()), m_candidates.sliceLengthLimit)) continue;
        const std::int64_t end = runEnd(at);
        if (end < 0 || end >= m_inputSize) continue;
        // A chunk's candidate right behind the run confirms it.
        const std::size_t size = walkSize(end);
        const std::span<const std::uint8_t> walk = scoutRead(end, size);
        if (walk.size() != size) return nullptr;
        if (walk[0] != m_candidates.firstByte
            || !m_head.mayStartFrame(walk.first(std::min<std::size_t>(size, AacFrameHead::usefulBytes))))
            continue;
        auto piece = std::make_shared<Piece>();
        piece->start = end;
        piece->positions = 1;
        // A copy is needed because the next scoutRead() may overwrite the window that `walk`
        // points into.
        piece->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(walk.size());
        std::ranges::copy(walk, piece->bytes.get());
        piece->size = walk.size();
        piece->candidates.push_back(end);
        // Keeps the walker from searching the piece: its only candidate is already listed.
        piece->candidatesFound = true;
        return piece;
    }
    return nullptr;
}

// Returns the offset behind the last unit that joins, or -1 when none does. Units of length 10 and
// 20 from offset 100 lead to 114 and then 138. One unit is enough here, because the candidate
// behind it has to confirm the run.
std::int64_t AacCandidateWalks::runEnd(std::int64_t position)
{
    std::int64_t offset = position;
    while (offset - position <= avc1::maxRunBytes) {
        const std::span<const std::uint8_t> head = scoutRead(offset, avc1::minHeadBytes);
        if (head.size() < avc1::minHeadBytes || !avc1::unitJoinsRun(head, offset, m_inputSize, m_candidates.sliceLengthLimit))
            break;
        offset += 4 + static_cast<std::int64_t>(readBE32(head.data()));
    }
    return offset > position ? offset : -1;
}

// Returns fewer than count bytes at the end of the input or after a short read, which callers must
// check. The span holds only until the next call. Only the scout thread comes here, so the window
// needs no lock.
std::span<const std::uint8_t> AacCandidateWalks::scoutRead(std::int64_t offset, std::size_t count)
{
    const auto held = [&] {
        return offset >= m_scoutStart && static_cast<std::uint64_t>(offset - m_scoutStart) <= m_scoutBytes.size()
            && count <= m_scoutBytes.size() - static_cast<std::size_t>(offset - m_scoutStart);
    };
    if (offset < 0 || offset >= m_inputSize) return {};
    // With a window of 8192 bytes read at 1000, 5 bytes at 9187 still fit, while 5 bytes at 9188
    // cause a new read from there.
    if (!held()) {
        m_scoutStart = offset;
        m_scoutBytes.resize(static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(std::max(count, kRunScoutWindow)), m_inputSize - offset)));
        // Shrinks the window to what was really read, so that no stale bytes are handed out.
        m_scoutBytes.resize(aac_walkers::readAt(m_fd, offset, m_scoutBytes.size(), m_scoutBytes.data()));
    }
    const auto from = static_cast<std::size_t>(offset - m_scoutStart);
    return {m_scoutBytes.data() + from, std::min(count, m_scoutBytes.size() - from)};
}

// take() expects the scan to bring exactly this many bytes, so both sides must cut walks at the
// end of the input alike.
std::size_t AacCandidateWalks::walkSize(std::int64_t offset) const
{
    return static_cast<std::size_t>(std::min<std::int64_t>(m_candidates.walkBytes, m_inputSize - offset));
}

void AacCandidateWalks::walker()
{
    // Each walker has a decoder of its own, since decoding changes its state.
    AacFrameWalker frames;
    std::vector<std::int64_t> walk;
    std::unique_lock lock(m_mutex);
    const auto work = [&](Piece& piece) {
        // Read by the walker, so that its bytes are in this core's cache;
        // one that cannot be read is left to the scan.
        if (!frames.ready(m_config) || !readPiece(piece)) return false;
        findCandidates(piece);
        piece.first.clear();
        piece.boundaries.clear();
        for (const std::int64_t offset : piece.candidates) {
            const auto from = static_cast<std::size_t>(offset - piece.start);
            frames.walk(piece.bytes.get() + from, static_cast<std::uint32_t>(walkSize(offset)), offset, walk);
            // The walks of a piece lie end to end in one list, and first[i] is where walk i
            // begins. Walks with 3 and 1 boundaries give first = 0, 3, 4.
            piece.first.push_back(piece.boundaries.size());
            piece.boundaries.insert(piece.boundaries.end(), walk.begin(), walk.end());
        }
        // This closing entry gives the last walk its end, so first[i + 1] exists for every
        // candidate.
        piece.first.push_back(piece.boundaries.size());
        return true;
    };
    const auto finish = [&](Piece& piece, bool walked) {
        piece.state = walked ? Piece::State::Done : Piece::State::Failed;
        if (m_scanWaits) m_pieceDone.notify_all();
        // Another piece may be waiting while this walker was busy.
        if (aac_walkers::firstPending(m_pieces)) m_walkerWake.notify_one();
    };
    aac_walkers::runWalker(lock, m_walkerWake, m_stop, m_pieces, work, finish);
}
