/*
 * Turns raw AAC bytes into frame boundaries and passes the frames on to a sink or the output
 * movie. A walk readies the decoder for the movie's audio, takes its bytes from the scan's window
 * or reads them, drops a head the rules refuse, then asks the walks ahead and decodes here only if
 * they have no answer. Head rules, search and kept walks all derive from one configuration, so
 * config() has to run before they are used. Walks ahead are optional: without them the same calls
 * search and decode on the scan's own thread.
 */
#include "analysers/audio/aac/AacGapAudio.h"

#include "analysers/ScanSettings.h"
#include "core/cpu_count.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"

#include <algorithm>
#include <iomanip>
#include <utility>

AacGapAudio::AacGapAudio(OutputMovie& movie, const ScanSettings& settings)
    : m_movie(movie)
    , m_settings(settings)
    , m_walksBesideScan(cpu_count::hasSecondCpu())
{
}

// Compares with the movie's audio at each call, so a change is noticed at the next use without
// anyone announcing it. Whatever was derived from the old configuration goes at the same moment: a
// kept search or moved walk would otherwise answer for audio it was not made from.
const AacDecoder::Config& AacGapAudio::config()
{
    if (!AacDecoder::describes(m_config, m_movie.audio)) {
        m_config = AacDecoder::configOf(m_movie.audio);
        m_head = AacFrameHead(m_config);
        m_search.reset();
        m_walkerReady = false;
        forgetListed();
        m_candidateRepeats.forget();
    }
    return m_config;
}

const AacFrameHead* AacGapAudio::walkedHeadRules()
{
    // Has to come before the test below: a changed configuration clears m_walkerReady here, and
    // the rules stay hidden until a walk has opened a decoder for the new one.
    config();
    return m_walkerReady ? &m_head : nullptr;
}

AacHeadSearch* AacGapAudio::walkedHeadSearch(AacFrameHead::Lead lead)
{
    const AacFrameHead* rules = walkedHeadRules();
    if (rules == nullptr) return nullptr;
    const AacFrameHead::Lead made = m_search ? m_search->lead() : AacFrameHead::Lead {};
    // With no search yet, `made` is only a placeholder and the first test decides. A new lead
    // replaces the search in place, so a pointer returned earlier must not be used after asking
    // for another lead. The pieces go too, as they were handed over for the search before.
    if (!m_search || made.value != lead.value || made.mask != lead.mask) {
        m_search.emplace(*rules, lead);
        forgetListed();
    }
    return &*m_search;
}

std::size_t AacGapAudio::firstCandidate(AacHeadSearch& search, std::int64_t offset, const std::uint8_t* window,
    std::size_t from, std::size_t count, std::size_t available)
{
    // A head cut short by the window's end is judged as the plain search judges it.
    constexpr std::size_t headBytes = AacFrameHead::usefulBytes;
    if (!m_walkAhead || !m_walkAhead->walksListed() || count + headBytes > available)
        return search.firstKeepingVerdicts(window, from, count, available);
    // From here on positions count from the start of the input, while `from`, `count` and the
    // result count from the window's start. With the window at 1000 and `from` 200, the search
    // begins at 1200, and a candidate listed at 1500 is returned as 500.
    const std::int64_t begin = offset + static_cast<std::int64_t>(from);
    // A search that begins inside the pieces or right at their end carries on with them. Anywhere
    // else there would be a hole between the pieces and the search, so the range starts anew,
    // empty, at `begin`.
    if (begin < m_listedFrom || begin > m_listedTo) m_listedFrom = m_listedTo = begin;
    const auto pieces = [](std::size_t n) { return static_cast<std::int64_t>(n * AacWalkAhead::pieceBytes); };
    handOverPieces(offset, window, available, begin, begin + pieces(kPiecesAhead));
    m_listedFrom = begin;
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    // Rather than wait for the pool's piece, the scan hands over one more and walks it.
    const auto oneMore = [&] {
        const std::int64_t listedTo = m_listedTo;
        handOverPieces(offset, window, available, begin, listedTo + pieces(1));
        return m_listedTo != listedTo;
    };
    const AacWalkAhead::Listed listed
        = m_walkAhead->firstListed(config(), search.lead(), begin, std::min(end, m_listedTo), oneMore);
    // Past the pieces handed over, the scan searches itself.
    std::int64_t searchFrom = std::max(m_listedTo, begin);
    // An answer that stops short leaves the rest to the search below, from the position it
    // reached. A listed candidate, or pieces that reach the end of the range, settle the call
    // without searching.
    if (!listed.covered)
        searchFrom = listed.position;
    else if (listed.position < std::min(end, m_listedTo) || m_listedTo >= end)
        return static_cast<std::size_t>(std::min(listed.position, end) - offset);
    return search.firstKeepingVerdicts(window, static_cast<std::size_t>(searchFrom - offset), count, available);
}

void AacGapAudio::handOverPieces(std::int64_t offset, const std::uint8_t* window, std::size_t available,
    std::int64_t scanAt, std::int64_t listedEnd)
{
    for (;;) {
        // The callers keep m_listedTo at or past the window's start, so the difference is an index
        // into the window. Each piece is passed with all bytes up to the window's end, because a
        // walk that starts in the piece may run on beyond it.
        const auto held = static_cast<std::size_t>(m_listedTo - offset);
        if (held >= available || m_listedTo >= listedEnd) return;
        const std::span<const std::uint8_t> bytes(window + held, available - held);
        // Bytes may be read in place only if the lending window holds all of them; otherwise they
        // are handed over as Copied.
        const bool lent = m_lender != nullptr && m_lender->holds(bytes.data(), bytes.size());
        const std::size_t taken = m_walkAhead->walkListed(m_listedTo, AacWalkAhead::pieceBytes, bytes, scanAt,
            lent ? AacWalkAhead::Held::Lent : AacWalkAhead::Held::Copied);
        // Nothing taken means the walks ahead accept no more for now; without this return the loop
        // would offer the same bytes forever.
        if (taken == 0) return;
        m_listedTo += static_cast<std::int64_t>(taken);
    }
}

void AacGapAudio::forgetListed()
{
    // An empty range at 0 needs no flag of its own: a search beginning later starts a new range,
    // and one beginning at 0 continues from 0, which is the same.
    m_listedFrom = m_listedTo = 0;
}

AacFrameHead::Lead AacGapAudio::lead(std::uint8_t fallback)
{
    config();
    return m_head.lead(fallback);
}

std::int32_t AacGapAudio::walkFrames(ScanBuffer& input, std::int64_t offset, std::uint32_t maxBytes,
    std::vector<std::int64_t>& boundaries)
{
    return walkFramesWith(config(), input, offset, maxBytes, boundaries);
}

// `config` must be the one config() returned, since the head test uses m_head, made from that
// configuration. A failure returns -1 and leaves boundaries as they were; no frame returns 0 with
// the start offset alone.
std::int32_t AacGapAudio::walkFramesWith(const AacDecoder::Config& config, ScanBuffer& input, std::int64_t offset,
    std::uint32_t maxBytes, std::vector<std::int64_t>& boundaries, bool askAhead)
{
    // A movie without sound has no AAC decoder to open: its gaps hold no frame.
    if (m_movie.audio.tracks <= 0) return -1;
    if (!m_walker.ready(config)) {
        // The configuration stays what it is: once said is enough. The run
        // goes on without the gaps' sound: no failure of the run.
        if (!std::exchange(m_initFailureTold, true)) VANTREL_LOG(Logger::WARNING, "NeAACDecInit2 error");
        return -1;
    }
    m_walkerReady = true;
    // Only bytes really read: a frame never reaches past the end of the input.
    // The window's own bytes when it holds them all, as a read would give them.
    const auto at = static_cast<std::uint64_t>(offset);
    const std::uint32_t limit = std::min(maxBytes, maxScanBytes);
    std::uint32_t count = 0;
    const std::uint8_t* held = input.heldBlock(at, limit, count);
    // Declared outside the branch so that the block outlives it: `held` may point to its bytes
    // until the walk is done.
    ScanBlock block;
    if (held == nullptr) {
        block = input.readBlock(at, limit, m_frameBytes);
        held = block.data();
        count = block.size();
    }
    // A head no frame of the recording starts with (see AacFrameHead) is no
    // frame, whatever the decoder would make of it.
    if (!m_head.mayStartFrame({held, std::min(count, AacFrameHead::usefulBytes)})) {
        boundaries.assign(1, offset);
        return 0;
    }
    if (!askAhead || !walkedAhead(config, offset, {held, count}, boundaries))
        m_walker.walk(held, count, offset, boundaries);
    // Fits in 32 bits: a walk covers at most 0x800000 bytes, which is 8388608.
    return static_cast<std::int32_t>(boundaries.back() - offset);
}

std::int32_t AacGapAudio::walkCandidate(ScanBuffer& input, std::int64_t offset, std::uint32_t maxBytes,
    std::vector<std::int64_t>& boundaries, bool askAhead)
{
    // Kept walks are of this configuration: a change forgets them.
    const AacDecoder::Config& config = this->config();
    // The same bound walkFramesWith applies, so a walk is kept and looked up under the limit it
    // really ran with.
    const std::uint32_t limit = std::min(maxBytes, maxScanBytes);
    if (m_movesRepeatedWalks && m_candidateRepeats.movedWalk(offset, limit, input, boundaries))
        return static_cast<std::int32_t>(boundaries.back() - offset);
    const std::int32_t covered = walkFramesWith(config, input, offset, maxBytes, boundaries, askAhead);
    // After a failure boundaries still holds whatever the caller had in it, so only a walk that
    // ran is kept.
    if (covered >= 0 && m_movesRepeatedWalks) m_candidateRepeats.walked(offset, limit, boundaries);
    return covered;
}

bool AacGapAudio::walkedAhead(const AacDecoder::Config& config, std::int64_t offset,
    std::span<const std::uint8_t> bytes, std::vector<std::int64_t>& boundaries)
{
    return m_walkAhead && m_walkAhead->take(config, offset, bytes, boundaries);
}

std::int64_t AacGapAudio::walkGap(ScanBuffer& input, std::int64_t start, std::int64_t length, const FrameSink& frame)
{
    // One walk covers at most 8 MiB and 5000 frames: walk on while it gets on.
    std::int64_t framed = 0;
    std::vector<std::int64_t> boundaries;
    while (framed < length) {
        // Needed at each turn: a failed walk leaves boundaries untouched, and the frames of the
        // walk before would be given to the sink a second time.
        boundaries.clear();
        const auto walked = static_cast<std::uint32_t>(std::min<std::int64_t>(length - framed, maxScanBytes));
        walkFrames(input, start + framed, walked, boundaries);
        if (boundaries.size() < 2) break;
        // Boundaries 100, 300 and 550 give the frames (100, 200) and (300, 250). The next walk
        // starts at 550, so a frame cut off by this walk's limit is decoded whole there.
        for (std::size_t k = 0; k + 1 < boundaries.size(); ++k) frame(boundaries[k], boundaries[k + 1] - boundaries[k]);
        framed = std::min(length, boundaries.back() - start);
    }
    return framed;
}

std::uint32_t AacGapAudio::largestFrameBytes() const
{
    // 768 bytes a channel, so 1536 for stereo. A channel count of 0 or less is taken as one
    // channel, which keeps the result above zero.
    constexpr std::uint32_t kBytesPerChannel = 6144 / 8;
    return kBytesPerChannel * static_cast<std::uint32_t>(std::max(m_movie.audio.channels, 1));
}

bool AacGapAudio::stoppedAtLimit(std::span<const std::int64_t> walk, std::uint32_t limit) const
{
    if (walk.size() < 2) return false;
    const std::int64_t covered = walk.back() - walk.front();
    // For stereo and a limit of 10000, a walk covering 8500 bytes counts as stopped by the limit,
    // since 8500 + 1536 is 10036; one covering 8000 does not, as 9536 still leaves room for the
    // largest frame.
    return walk.size() >= AacFrameWalker::maxBoundaries || covered + largestFrameBytes() > std::min(limit, maxScanBytes);
}

void AacGapAudio::handOverFrames(ScanBuffer& input, std::span<const std::int64_t> boundaries, const char* label,
    int offsetWidth, int sizeWidth)
{
    // Written as i + 1 < size() because size() - 1 would wrap around on an empty list; fewer than
    // two boundaries hand over nothing.
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const std::int64_t size = boundaries[i + 1] - boundaries[i];
        VANTREL_LOG(Logger::INFO, label << std::setw(offsetWidth) << boundaries[i] << "  size=" << std::setw(sizeWidth)
                                        << size);
        m_movie.addDecodedAudioFrame(input, static_cast<std::uint64_t>(boundaries[i]), static_cast<std::int32_t>(size));
    }
}

void AacGapAudio::tookVideoRun(const ScanBuffer& input, std::int64_t position, const VideoRuns& runs)
{
    if (!m_walkAheadTried) {
        // Set before the conditions are looked at: the first run decides for good, and later runs
        // do not try again even if nothing was started.
        m_walkAheadTried = true;
        // Only the audio the video's analyser hands over between its runs is foreseen.
        const bool gapsAreAac = !m_settings.pcm && !m_settings.aac && m_movie.audio.family() == CodecFamily::Aac;
        if (gapsAreAac && !runs.singleUnitRuns && !m_movie.inputName.empty() && m_walksBesideScan)
            m_walkAhead = AacWalkAhead::startGaps(m_movie.inputName, input.fileSize(),
                AacDecoder::configOf(m_movie.audio), runs.sliceLengthLimit, runs.video);
    }
    if (m_walkAhead) m_walkAhead->tookRun(position);
}

void AacGapAudio::walkCandidatesAhead(ScanBuffer& input, const AacWalkAhead::Candidates& candidates)
{
    if (m_movie.inputName.empty() || !m_walksBesideScan) return;
    m_walkAhead = AacWalkAhead::startCandidates(m_movie.inputName, input.fileSize(),
        AacDecoder::configOf(m_movie.audio), candidates);
    // Pieces recorded so far went to the walks just replaced; the new ones have been given none.
    forgetListed();
    // The window is lent once per input: a second call with the same one finds it already lent.
    // Without a lender firstCandidate still works, with pieces handed over as Copied.
    if (m_walkAhead && m_walkAhead->walksListed() && m_lender != &input) {
        input.lendHeldBytes(m_lentWindow);
        m_lender = &input;
    }
}

void AacGapAudio::LentWindow::windowChanging()
{
    if (m_audio.m_walkAhead) m_audio.m_walkAhead->windowChanging();
}

void AacGapAudio::LentWindow::lenderGone(const ScanBuffer& lender)
{
    // Only the current lender is forgotten: when an earlier one goes after another input has lent
    // its window, the newer loan stays.
    if (m_audio.m_lender == &lender) m_audio.m_lender = nullptr;
}

AacWalkAhead::Settled AacGapAudio::settle(std::int64_t from, std::int64_t end, const AacWalkAhead::StopsAt& stopsAt)
{
    if (!m_walkAhead) return {from, false};
    return m_walkAhead->settle(config(), from, end, stopsAt);
}
