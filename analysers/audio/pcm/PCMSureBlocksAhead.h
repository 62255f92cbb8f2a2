#pragma once
// Judges the sweep's sure blocks (see ShortWalkBlocks) ahead of it on the
// process's walk pool, a piece of the scan's window at a time, read where
// the window holds it. A chunk's sure blocks depend on its bytes and the
// rule alone, so the sweep takes a piece's words only for the input, rule
// and chunk they were judged for, and judges itself every chunk no thread
// has judged yet: what it finds never depends on the threads.

#include "analysers/audio/pcm/PCMShortWalkBlocks.h"
#include "analysers/walkpool/Shelf.h"
#include "analysers/walkpool/WalkPool.h"
#include "core/window_borrower.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class ScanBuffer;

class PCMSureBlocksAhead : public pcmwalk::JudgedAhead {
public:
    // Null when no pool thread runs beside the scan.
    static std::unique_ptr<PCMSureBlocksAhead> start();
    ~PCMSureBlocksAhead() override;
    PCMSureBlocksAhead(const PCMSureBlocksAhead&) = delete;
    PCMSureBlocksAhead& operator=(const PCMSureBlocksAhead&) = delete;

    // Queues the chunks from `from` on that lie whole in the window's
    // bytes of `input` (`bytes`), up to kAheadBytes on.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    void judgeAhead(ScanBuffer& input, const pcmwalk::InputBytes& bytes, std::int64_t from, std::int32_t maxStep,
        pcmwalk::Vectors vectors)
    {
        using pcmwalk::ShortWalkBlocks;
        const pcmwalk::JudgeRule rule{&input, maxStep, ShortWalkBlocks::formOf<Bits, Little, Frame>()};
        queue(input, bytes, from, rule, [maxStep, vectors](ShortWalkBlocks& blocks, const std::uint8_t* first) {
            return blocks.sureBlocks<Bits, Little, Stereo, Frame>(first, maxStep, vectors);
        });
    }

    bool judged(const pcmwalk::JudgeRule& rule, std::int64_t chunk, std::uint64_t& sure) override;

    // Pieces judged so far, and chunks the sweep took from them.
    std::uint64_t piecesJudged();
    std::uint64_t chunksTaken();

    // Chunks a job judges, and how far ahead of the sweep jobs are queued.
    static constexpr std::int64_t kPieceChunks = 16;
    static constexpr std::int64_t kAheadBytes = 2 << 20;

private:
    using Judge = std::function<std::uint64_t(pcmwalk::ShortWalkBlocks&, const std::uint8_t*)>;

    struct Piece {
        enum class State { Pending, Running, Done, Dropped };
        std::int64_t firstChunk = 0;
        // The window's bytes from the first chunk's first position.
        const std::uint8_t* bytes = nullptr;
        State state = State::Pending;
        std::array<std::uint64_t, kPieceChunks> sure{};
    };

    class LentWindow : public WindowBorrower {
    public:
        explicit LentWindow(PCMSureBlocksAhead& ahead)
            : m_ahead(ahead)
        {
        }
        void windowChanging() override;
        void lenderGone(const ScanBuffer& lender) override;

    private:
        PCMSureBlocksAhead& m_ahead;
    };

    explicit PCMSureBlocksAhead(std::shared_ptr<WalkPool> pool);
    void queue(ScanBuffer& input, const pcmwalk::InputBytes& bytes, std::int64_t from, const pcmwalk::JudgeRule& rule,
        Judge judge);
    void work(Piece& piece);
    // The pool's job: judges the pieces not taken up yet, in order.
    void judgeQueued();
    // Under `lock`: no job reads the window any more; only judged pieces are kept.
    void dropWindowReads(std::unique_lock<std::mutex>& lock);

    const std::shared_ptr<WalkPool> m_pool;
    std::mutex m_mutex;
    std::condition_variable m_worked;
    pcmwalk::JudgeRule m_rule;
    Judge m_judge;
    // Queued in chunk order.
    std::deque<std::shared_ptr<Piece>> m_pieces;
    // The chunk after the last one queued.
    std::int64_t m_queuedTo = 0;
    std::size_t m_running = 0;
    bool m_jobQueued = false;
    std::uint64_t m_piecesJudged = 0;
    std::uint64_t m_chunksTaken = 0;
    const ScanBuffer* m_lender = nullptr;
    const std::shared_ptr<LentWindow> m_lentWindow = std::make_shared<LentWindow>(*this);
    Shelf<pcmwalk::ShortWalkBlocks> m_scratch;
};
