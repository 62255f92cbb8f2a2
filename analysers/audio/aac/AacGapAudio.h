#pragma once
// Raw AAC frames walked with the FAAD2 decoder, which alone decides where a
// frame ends, and the walks done ahead of the scan. The AAC analyser finds
// its chunks with it and hands them over (handOverFrames); the AAC part of
// the H.264 and H.265 analysers (AacGapHandover) walks their gaps with it and
// tells it each run they take (tookVideoRun).

#include "analysers/audio/aac/AacDecoder.h"
#include "analysers/audio/aac/AacFrameWalker.h"
#include "analysers/audio/aac/AacHeadSearch.h"
#include "analysers/audio/aac/AacWalkAhead.h"
#include "analysers/audio/gap/RepeatedScanWalks.h"
#include "core/read_buffer.h"
#include "core/window_borrower.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class OutputMovie;
class ScanBuffer;
struct ScanSettings;

class AacGapAudio {
public:
    AacGapAudio(OutputMovie& movie, const ScanSettings& settings);
    AacGapAudio(const AacGapAudio&) = delete;
    AacGapAudio& operator=(const AacGapAudio&) = delete;

    // Decodes frame after frame from offset, within maxBytes (at most
    // maxScanBytes) of the bytes the input really holds. boundaries becomes
    // the start offset and the end of each frame (at most 5000 entries). The
    // bytes the frames cover, or -1 (boundaries untouched) when the decoder
    // cannot be initialised with the movie's AudioSpecificConfig.
    std::int32_t walkFrames(ScanBuffer& input, std::int64_t offset, std::uint32_t maxBytes,
        std::vector<std::int64_t>& boundaries);

    // As walkFrames, for the AAC analyser's candidates, asked for in
    // increasing order: a walk over the very bytes one a period before read
    // is that walk moved, without decoding. Unless `askAhead`, the walks
    // ahead are not asked, and their scout stays where it is.
    std::int32_t walkCandidate(ScanBuffer& input, std::int64_t offset, std::uint32_t maxBytes,
        std::vector<std::int64_t>& boundaries, bool askAhead = true);
    // From now on every candidate is walked, none moved (to compare with).
    void walkEveryCandidate() { m_movesRepeatedWalks = false; }

    // Every frame from `start` within `length` bytes, walked one walk after
    // another while they get on, each given to `frame(offset, size)`. The
    // bytes the frames cover.
    using FrameSink = std::function<void(std::int64_t offset, std::int64_t size)>;
    std::int64_t walkGap(ScanBuffer& input, std::int64_t start, std::int64_t length, const FrameSink& frame);

    // The most bytes one frame of the movie's audio takes: 6144 bits a channel.
    std::uint32_t largestFrameBytes() const;
    // Whether a walk over at most `limit` bytes, given by its boundaries,
    // stopped at its limit of bytes or frames rather than at bytes that are
    // no frame: the frame after its last may not have fitted.
    bool stoppedAtLimit(std::span<const std::int64_t> walk, std::uint32_t limit) const;

    // Hands every frame between neighbouring boundaries to the output movie,
    // each logged with `label`, offset and size right-aligned in the widths
    // given (0: no padding).
    void handOverFrames(ScanBuffer& input, std::span<const std::int64_t> boundaries, const char* label,
        int offsetWidth, int sizeWidth);

    // The runs a video analyser takes, as it tells them.
    struct VideoRuns {
        AacWalkAhead::Video video = AacWalkAhead::Video::H264;
        // Slices are shorter than this.
        std::uint32_t sliceLengthLimit = 0;
        // A run may be a single unit (H.264 with "-single"): the walks
        // ahead follow only runs of several units, so none start.
        bool singleUnitRuns = false;
    };
    // The video analyser took a run of units at `position`: the walks of
    // the AAC gaps between its runs go on ahead of the scan (started at the
    // first run, when the gaps it hands over are AAC and a CPU beside the
    // scan may walk them).
    void tookVideoRun(const ScanBuffer& input, std::int64_t position, const VideoRuns& runs);

    // The AAC analyser's chunk search: the walks of its candidates go on
    // ahead of the scan, where a CPU beside the scan may walk them. Pieces
    // of the scan's window (firstCandidate) are walked there in place.
    void walkCandidatesAhead(ScanBuffer& input, const AacWalkAhead::Candidates& candidates);
    // Where the candidate walks done ahead settle [from, end) (see
    // AacWalkAhead::settle); nothing settled (`from`) without them.
    AacWalkAhead::Settled settle(std::int64_t from, std::int64_t end, const AacWalkAhead::StopsAt& stopsAt);
    bool walksCandidatesAhead() const { return m_walkAhead && m_walkAhead->walksCandidates(); }

    // As search.firstKeepingVerdicts over the window at `offset`: where the
    // scan hands its pieces to the walks ahead, it hands over the window's
    // positions whose walks the window holds whole, a piece at a time, and
    // answers from the pieces' candidates, found by whichever thread came
    // first; elsewhere, and past them, it searches the range itself.
    std::size_t firstCandidate(AacHeadSearch& search, std::int64_t offset, const std::uint8_t* window,
        std::size_t from, std::size_t count, std::size_t available);

    // The head rules of the movie's audio.
    const AacFrameHead& headRules()
    {
        config();
        return m_head;
    }
    // The first byte of a frame of the movie's audio (see AacFrameHead::lead).
    AacFrameHead::Lead lead(std::uint8_t fallback);
    // The head rules walkFrames applies to the movie's audio, once a walk
    // has opened its decoder: a head they refuse (even a shorter one) makes
    // no frame there. Null before, so that a configuration FAAD2 refuses is
    // still told by a walk.
    const AacFrameHead* walkedHeadRules();
    // The search for the heads `lead` and those rules admit; null as the rules are.
    AacHeadSearch* walkedHeadSearch(AacFrameHead::Lead lead);

    static constexpr std::uint32_t maxScanBytes = AacFrameWalker::maxScanBytes;

private:
    // The decoder configuration of the movie's audio, made again only when it changes.
    const AacDecoder::Config& config();
    // walkFrames with the configuration config() gave, asking the walks
    // ahead when `askAhead`.
    std::int32_t walkFramesWith(const AacDecoder::Config& config, ScanBuffer& input, std::int64_t offset,
        std::uint32_t maxBytes, std::vector<std::int64_t>& boundaries, bool askAhead = true);
    // The walk done ahead over exactly `bytes` from offset, if there is one.
    bool walkedAhead(const AacDecoder::Config& config, std::int64_t offset, std::span<const std::uint8_t> bytes,
        std::vector<std::int64_t>& boundaries);
    // Hands the window's bytes from where the pieces end to the walks
    // ahead, piece by piece, while they take them and start before
    // `listedEnd`; the scan searches from `scanAt`.
    void handOverPieces(std::int64_t offset, const std::uint8_t* window, std::size_t available, std::int64_t scanAt,
        std::int64_t listedEnd);
    void forgetListed();
    // Pieces handed over ahead of the scan's search: over repeated bytes
    // one walk may settle the rest of the window, and pieces handed over
    // farther would be walked for nothing. Over noise the scan hands over
    // one more whenever it would otherwise wait for the pool's piece.
    static constexpr std::size_t kPiecesAhead = 4;
    // Tells the walks ahead when the window lent to them changes.
    class LentWindow : public WindowBorrower {
    public:
        explicit LentWindow(AacGapAudio& audio)
            : m_audio(audio)
        {
        }
        void windowChanging() override;
        void lenderGone(const ScanBuffer& lender) override;

    private:
        AacGapAudio& m_audio;
    };

    OutputMovie& m_movie;
    const ScanSettings& m_settings;
    AacDecoder::Config m_config;
    AacFrameHead m_head;
    // Made when first asked for, again when the rules or the lead change.
    std::optional<AacHeadSearch> m_search;
    AacFrameWalker m_walker;
    ReadBuffer m_frameBytes;
    // Set once the walker is ready for m_config.
    bool m_walkerReady = false;
    // On one CPU a pool thread never runs beside the scan: it would only
    // take turns with it, at the cost of the switches, so none walks ahead.
    const bool m_walksBesideScan;
    bool m_walkAheadTried = false;
    bool m_initFailureTold = false;
    std::unique_ptr<AacWalkAhead> m_walkAhead;
    RepeatedScanWalks m_candidateRepeats;
    bool m_movesRepeatedWalks = true;
    // The pieces handed over to the walks ahead cover [m_listedFrom, m_listedTo).
    std::int64_t m_listedFrom = 0;
    std::int64_t m_listedTo = 0;
    // The window whose held bytes the walks ahead may read in place.
    const ScanBuffer* m_lender = nullptr;
    const std::shared_ptr<LentWindow> m_lentWindow = std::make_shared<LentWindow>(*this);
};
