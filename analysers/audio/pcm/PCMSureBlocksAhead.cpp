/*
 * Pieces of 16 chunks go from queue() into a deque under one mutex, and either the pool's job or
 * the sweep itself claims each in work(), which judges it with the mutex released. A piece moves
 * from Pending to Running and then to Done or Dropped, and judged() hands out words from Done
 * pieces only. Pieces point into the scan's window instead of copying it, so dropWindowReads() has
 * to wait out the running ones before the window changes or its input goes away.
 */
#include "analysers/audio/pcm/PCMSureBlocksAhead.h"

#include "core/cpu_count.h"
#include "core/file_buffer.h"

#include <algorithm>
#include <exception>

using pcmwalk::ShortWalkBlocks;

namespace {
// Pieces kept at most, judged or on their way.
constexpr std::size_t kPiecesKept = 48;
}

std::unique_ptr<PCMSureBlocksAhead> PCMSureBlocksAhead::start()
{
    if (!cpu_count::hasSecondCpu()) return nullptr;
    std::shared_ptr<WalkPool> pool = WalkPool::shared();
    if (!pool) return nullptr;
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<PCMSureBlocksAhead>(new PCMSureBlocksAhead(std::move(pool)));
}

PCMSureBlocksAhead::PCMSureBlocksAhead(std::shared_ptr<WalkPool> pool)
    : m_pool(std::move(pool))
{
}

PCMSureBlocksAhead::~PCMSureBlocksAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        // A job still looping in judgeQueued() finds nothing Pending and ends after its current
        // piece. The lock is released before withdraw(), as that job needs the mutex to store its
        // result.
        for (const std::shared_ptr<Piece>& piece : m_pieces)
            if (piece->state == Piece::State::Pending) piece->state = Piece::State::Dropped;
    }
    m_pool->withdraw(this);
}

void PCMSureBlocksAhead::queue(ScanBuffer& input, const pcmwalk::InputBytes& bytes, std::int64_t from,
    const pcmwalk::JudgeRule& rule, Judge judge)
{
    constexpr std::int64_t chunkBytes = ShortWalkBlocks::kChunk;
    if (m_lender != &input) {
        input.lendHeldBytes(m_lentWindow);
        m_lender = &input;
    }
    std::unique_lock lock(m_mutex);
    // Running pieces call m_judge without the lock, so the wait in dropWindowReads() must come
    // before the judge is replaced. Done pieces go too, since their words hold for the old rule
    // only.
    if (rule != m_rule) {
        dropWindowReads(lock);
        m_pieces.clear();
        m_queuedTo = 0;
        m_rule = rule;
        m_judge = std::move(judge);
    }
    const std::int64_t fromChunk = std::max<std::int64_t>(from, 0) / chunkBytes;
    // Pieces the sweep has passed are of no more use.
    while (!m_pieces.empty() && m_pieces.front()->firstChunk + kPieceChunks <= fromChunk
           && m_pieces.front()->state != Piece::State::Running) {
        // judgeQueued() may have picked this piece and not yet claimed it; the Dropped state makes
        // its work() return at once.
        if (m_pieces.front()->state == Piece::State::Pending) m_pieces.front()->state = Piece::State::Dropped;
        m_pieces.pop_front();
    }
    // A piece starts at a chunk whose bytes the window holds whole.
    std::int64_t chunk = std::max({m_queuedTo, fromChunk, (bytes.start + chunkBytes - 1) / chunkBytes});
    // Chunks start kChunk apart but the last needs kChunkBytesRead bytes, so a piece of 16 spans
    // 15 strides plus one full read.
    const std::int64_t pieceBytes = (kPieceChunks - 1) * chunkBytes + ShortWalkBlocks::kChunkBytesRead;
    while (m_pieces.size() < kPiecesKept && chunk * chunkBytes < from + kAheadBytes
           && bytes.end - chunk * chunkBytes >= pieceBytes) {
        const auto piece = std::make_shared<Piece>();
        piece->firstChunk = chunk;
        piece->bytes = bytes.at(chunk * chunkBytes);
        m_pieces.push_back(piece);
        chunk += kPieceChunks;
        m_queuedTo = chunk;
    }
    // One job at a time judges the pieces in order: a thread woken for each
    // piece would cost the scan more than the piece spares it.
    if (m_jobQueued || m_pieces.empty() || m_pieces.back()->state != Piece::State::Pending) return;
    // Submitting under the mutex keeps the job from clearing the flag before it is set here. If
    // the pool refuses, the flag stays false and a later call tries again.
    m_jobQueued = m_pool->submit(this, [this] { judgeQueued(); });
}

void PCMSureBlocksAhead::judgeQueued()
{
    for (;;) {
        std::unique_lock lock(m_mutex);
        const auto next = std::find_if(m_pieces.begin(), m_pieces.end(),
            [](const std::shared_ptr<Piece>& piece) { return piece->state == Piece::State::Pending; });
        if (next == m_pieces.end()) {
            // Cleared under the same lock as the search, so a piece queued afterwards sees no job
            // and submits one, and none is left waiting on a job that has ended.
            m_jobQueued = false;
            return;
        }
        // The copied pointer keeps the piece alive if queue() removes it from the deque meanwhile.
        const std::shared_ptr<Piece> piece = *next;
        lock.unlock();
        work(*piece);
    }
}

void PCMSureBlocksAhead::work(Piece& piece)
{
    std::unique_lock lock(m_mutex);
    // The sweep and the pool can both arrive with the same piece; the first to find it Pending
    // claims it.
    if (piece.state != Piece::State::Pending) return;
    piece.state = Piece::State::Running;
    ++m_running;
    lock.unlock();
    // The rule and its judge change only while no piece runs.
    bool judged = false;
    // A failure, such as no memory for the scratch blocks, must not skip the lines below:
    // m_running would stay raised and dropWindowReads() would wait forever. The piece is Dropped
    // instead.
    try {
        std::unique_ptr<ShortWalkBlocks> blocks = m_scratch.take();
        if (!blocks) blocks = std::make_unique<ShortWalkBlocks>();
        for (std::int64_t k = 0; k < kPieceChunks; ++k)
            piece.sure[static_cast<std::size_t>(k)] = m_judge(*blocks, piece.bytes + k * ShortWalkBlocks::kChunk);
        m_scratch.giveBack(std::move(blocks));
        judged = true;
    } catch (const std::exception&) {
        judged = false;
    }
    lock.lock();
    piece.state = judged ? Piece::State::Done : Piece::State::Dropped;
    m_piecesJudged += judged ? 1 : 0;
    --m_running;
    // Waiters in judged() and dropWindowReads() test different conditions, so all are woken.
    m_worked.notify_all();
}

bool PCMSureBlocksAhead::judged(const pcmwalk::JudgeRule& rule, std::int64_t chunk, std::uint64_t& sure)
{
    std::unique_lock lock(m_mutex);
    if (rule != m_rule) return false;
    const auto holding = std::find_if(m_pieces.begin(), m_pieces.end(), [&](const std::shared_ptr<Piece>& piece) {
        return chunk >= piece->firstChunk && chunk < piece->firstChunk + kPieceChunks;
    });
    if (holding == m_pieces.end()) return false;
    const std::shared_ptr<Piece> piece = *holding;
    // A piece no thread took up yet the sweep judges itself, whole, as the
    // pool would; one under way ends sooner than the sweep could judge it.
    if (piece->state == Piece::State::Pending) {
        // work() takes the mutex itself. If a pool thread claims the piece in this gap, work()
        // returns at once and the wait below covers it.
        lock.unlock();
        work(*piece);
        lock.lock();
    }
    m_worked.wait(lock, [&] { return piece->state != Piece::State::Running; });
    if (piece->state != Piece::State::Done) return false;
    // In a piece with firstChunk 32, chunk 37 reads sure[5].
    sure = piece->sure[static_cast<std::size_t>(chunk - piece->firstChunk)];
    ++m_chunksTaken;
    return true;
}

std::uint64_t PCMSureBlocksAhead::piecesJudged()
{
    const std::lock_guard lock(m_mutex);
    return m_piecesJudged;
}

std::uint64_t PCMSureBlocksAhead::chunksTaken()
{
    const std::lock_guard lock(m_mutex);
    return m_chunksTaken;
}

void PCMSureBlocksAhead::dropWindowReads(std::unique_lock<std::mutex>& lock)
{
    for (const std::shared_ptr<Piece>& piece : m_pieces)
        if (piece->state == Piece::State::Pending) piece->state = Piece::State::Dropped;
    // The wait releases the mutex, which lets running pieces finish; Pending ones were dropped
    // first so that the job starts none of them meanwhile.
    m_worked.wait(lock, [&] { return m_running == 0; });
    std::erase_if(m_pieces, [](const std::shared_ptr<Piece>& piece) { return piece->state != Piece::State::Done; });
    // Queueing resumes behind the last piece kept: with Done pieces at chunks 0 and 16 and one
    // dropped at 32, it goes back to 32.
    m_queuedTo = m_pieces.empty() ? 0 : m_pieces.back()->firstChunk + kPieceChunks;
}

void PCMSureBlocksAhead::LentWindow::windowChanging()
{
    std::unique_lock lock(m_ahead.m_mutex);
    // Judged words stay valid, as chunks are numbered from the input's start and not the window's.
    m_ahead.dropWindowReads(lock);
}

void PCMSureBlocksAhead::LentWindow::lenderGone(const ScanBuffer& lender)
{
    std::unique_lock lock(m_ahead.m_mutex);
    m_ahead.dropWindowReads(lock);
    if (m_ahead.m_lender != &lender) return;
    // Another input may come to the same address: nothing judged is kept.
    m_ahead.m_lender = nullptr;
    m_ahead.m_pieces.clear();
    m_ahead.m_queuedTo = 0;
    m_ahead.m_rule = pcmwalk::JudgeRule{};
}
