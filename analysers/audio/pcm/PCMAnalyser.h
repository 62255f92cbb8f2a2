#pragma once
// Uncompressed audio has no headers, so a PCM chunk is recognised by what
// sound looks like: neighbouring frames of a waveform differ by small steps,
// while compressed video jumps at random. The analyser follows the first two
// channels frame by frame from a candidate position, and a continuous run as
// long as one reference audio chunk becomes one audio sample of exactly that
// many frames. It never takes a position.
//
// analysers/audio/pcm/ holds the PCM analyser and its walk; it never
// includes the AAC wing. Words used through its files: a *walk* follows the
// waveform frame by frame from a position until a step breaks it; over noise
// each walk starts at the first position after the last one broke off that
// fits its last frame, so the walks form a *chain*; the *sweep* takes a
// stretch of such short walks at once (NextWalks works out the next walk of
// every position of a stretch in passes without a branch per position, and
// follows several chains side by side, joined where one lands on another:
// JoinedChains); a *sure block* is a block of positions from which no walk
// leads further than a known reach, so the sweep passes over it without
// following the chain (ShortWalkBlocks; judged ahead on the walk pool by
// PCMSureBlocksAhead); a *round* is the walks of one period over repeated
// bytes, taken by its length alone (RepeatedWalks). Periods and pieces are
// those of analysers/audio/gap/.

#include "analysers/audio/pcm/PCMLayout.h"
#include "analysers/audio/pcm/PCMNextWalks.h"
#include "analysers/EmptySpace.h"
#include "analysers/StreamAnalyser.h"

#include <array>
#include <memory>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

class PCMSureBlocksAhead;
class RefFile;
class ScanBlock;
struct QTTrack;
namespace pcmwalk {
struct Walk;
}

class PCMAnalyser : public StreamAnalyser {
public:
    PCMAnalyser(OutputMovie* movie, ScanView scan);
    ~PCMAnalyser() override;

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available) override;
    void othersProbeNothingBefore(std::int64_t end) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    bool isActive() override { return true; }
    std::string name() override { return "PCMAnalyser"; }

    // The signed 16- or 24-bit sample at byte index of the block; 0 for any
    // other width or a sample that does not lie wholly in the block.
    static std::int32_t readSample(const ScanBlock& block, std::uint32_t index, std::int32_t bits, bool littleEndian);

    // Bytes the walk examines at a time.
    static constexpr std::uint32_t walkBlockBytes = 120;
    // Frames per chunk when the reference gives none.
    static constexpr std::int64_t defaultSamplesPerChunk = PCMLayout::defaultSamplesPerChunk;

    // How the input's audio is laid out, from the merged parameters and the
    // reference's first audio track.
    using Layout = PCMLayout;
    // codec: the movie's audio codec; refTrack may be null.
    static Layout layoutFor(std::int32_t sampleSize, std::int32_t channels, const std::string& codec,
        const QTTrack* refTrack);

    std::int64_t nextPos() const { return m_nextPos; }
    bool changedOthers() const override { return m_changedOthers; }

private:
    using Walk = pcmwalk::Walk;
    // What an earlier walk learnt of one chain of frames (positions `first`,
    // first + frame, ... before `end`): each frame after `first` is
    // continuous with the one before it, and no walk counted 999 repeats of
    // channel 0 there; `sum` adds channel 0 over [first, end). A later walk
    // that starts inside the chain goes straight to its end.
    struct Chain {
        std::int64_t first = 0;
        std::int64_t end = 0;
        std::int64_t sum = 0;
    };
    static constexpr std::size_t chainsKept = 4;

    // The window's bytes a sweep of short walks reads: [start, end) of the input.
    using SweptBytes = pcmwalk::InputBytes;

    std::int64_t acceptedFrom() const;
    // Takes the walks from offset on that are too short to find anything,
    // as analyse() would one by one (see PCMShortWalks.cpp); offset becomes
    // the first walk left to the plain walk. True when the walks reached
    // clearEnd (offset there).
    bool takeShortWalks(std::int64_t& offset, std::int64_t clearEnd, const Layout& layout, ScanBuffer& input);
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    bool sweep(std::int64_t& offset, std::int64_t stop, std::int64_t shortest, std::int64_t clearEnd,
        const SweptBytes& bytes, const Layout& layout, ScanBuffer& input);
    // Takes the walks from `at` (inside the sweep, its frame fitting the
    // last continuous one) whose outcome the table of next walks knows; true
    // when it took any (at is then where the next one starts).
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    bool takeKnownWalks(std::int64_t& at, std::int64_t stop, std::int64_t shortest, const SweptBytes& bytes,
        const Layout& layout, const ScanBuffer& input);
    // Whether the audio parameters are those the layout was made from.
    bool layoutStands() const;
    void walkFrom(std::int64_t offset, const Layout& layout, ScanBuffer& input);
    // The first position from `from` on where a walk would not end at its
    // first frame without a trace (looked for over a bounded stretch).
    std::int64_t firstWalkWithEffect(std::int64_t from, const Layout& layout, ScanBuffer& input);
    // The first of `positions` byte positions whose frame is continuous with
    // the last continuous one.
    template <int Bits, bool Little>
    std::uint32_t firstFitting(const Layout& layout, const std::uint8_t* bytes, std::uint32_t positions) const;
    // The first offset past the frames a walk from offset may examine: it
    // reads whole blocks, and a block cut short by the end of the input ends it.
    std::int64_t walkLimit(std::int64_t offset, const Layout& layout, const ScanBuffer& input);
    // Examines frames from walk.cur until one breaks the waveform or the limit.
    void follow(Walk& walk, const Layout& layout, ScanBuffer& input);
    // Examines the whole frames of the `count` bytes from `bytes`, as the walk's next ones.
    void examineFrames(Walk& walk, const Layout& layout, const std::uint8_t* bytes, std::uint32_t count);
    // Takes the known part of a chain in one step, after a first frame that
    // was continuous; sumBeforeOffset adds channel 0 from the chain's first
    // frame to the walk's.
    void skipKnownFrames(Walk& walk, const Chain& chain, std::int64_t sumBeforeOffset, const Layout& layout,
        ScanBuffer& input);
    void rebase(const Walk& walk, Chain& chain, std::int64_t sumBeforeOffset);
    void remember(const Walk& walk, const Layout& layout);
    Chain* chainHolding(std::int64_t offset, const Layout& layout);
    // Channel 0 added over the frames [from, to).
    std::int64_t sumOfFrames(std::int64_t from, std::int64_t to, const Layout& layout, ScanBuffer& input);
    // Channels 0 and 1 of the frame at offset.
    std::pair<std::int32_t, std::int32_t> frameAt(std::int64_t offset, const Layout& layout, ScanBuffer& input);
    double energyOf(const Walk& walk, const Layout& layout, ScanBuffer& input);
    // Hands over the run of `runFrames` frames from walk.start (where its
    // waveform begins), up to an index, a file header or empty space.
    void handOverChunk(const Walk& walk, std::int64_t runFrames, const Layout& layout, ScanBuffer& input);
    // Hands [walk.start, walk.start + size) over as one chunk.
    void handOverSound(const Walk& walk, std::int64_t size, const Layout& layout, ScanBuffer& input);
    // Where the run of one byte value from offset ends, and whether it is
    // empty space; offset when the bytes there do not repeat.
    std::int64_t oneValueRunEnd(std::int64_t offset, ScanBuffer& input, bool& empty);
    // A run of one byte value this long, short of empty space, is at most
    // digital silence: walked, it would go over a chunk at a time, each
    // making the other analysers search its bytes again.
    static constexpr std::int64_t kLongSilence = 0x10000;
    // Hands over the whole frames of the run [offset, runEnd), and of the
    // long runs right behind it, as one chunk (see PCMSilence.cpp).
    void handOverSilence(std::int64_t offset, std::int64_t runEnd, const Layout& layout, ScanBuffer& input);
    std::int64_t silenceEnd(std::int64_t runEnd, std::int64_t offset, ScanBuffer& input) const;
    const Layout& currentLayout();
    // Bytes at offset from the scan window, or else through a cache of the
    // input; fewer than count when the window ends first (never less than
    // one frame while the input holds one) or the input ends.
    ScanBlock bytesAt(ScanBuffer& input, std::uint64_t offset, std::uint32_t count, std::uint32_t frame);
    // Where the waveform of a chunk found at start begins (see the .cpp).
    std::int64_t waveformStart(std::int64_t start, const Layout& layout, ScanBuffer& input);
    // Whether steps of channel 0 and 1 keep a waveform continuous.
    static bool smallSteps(std::int32_t d0, std::int32_t d1, const Layout& layout);

    std::int32_t m_lastSample0 = 0;
    std::int32_t m_lastSample1 = 0;
    std::int32_t m_runLength = 0;
    std::int64_t m_nextPos = 0;
    // Where the probe accepts again: m_nextPos, or beyond it past walks that
    // would change nothing while the layout stands.
    std::int64_t m_acceptFrom = 0;
    bool m_changedOthers = false;
    EmptySpace m_empty;
    // Where the loop's promise for the next analyse() ends (see StreamAnalyser).
    std::int64_t m_othersClearEnd = 0;

    // The layout of the last walk, and what it was made from.
    Layout m_layout;
    std::int32_t m_layoutSampleSize = 0;
    std::int32_t m_layoutChannels = 0;
    std::string m_layoutCodec;
    const RefFile* m_layoutRef = nullptr;
    bool m_layoutKnown = false;

    pcmwalk::NextWalks m_nextWalks;
    // Judges the sure blocks of the window's bytes ahead of the sweep, where a pool thread runs beside it.
    std::unique_ptr<PCMSureBlocksAhead> m_sureAhead;
    bool m_sureAheadTried = false;

    std::array<Chain, chainsKept> m_chains{};
    const ScanBuffer* m_chainSource = nullptr;

    // The last walk limit worked out, and what for.
    struct LimitMemo {
        std::int64_t lowest = -1;
        std::int64_t blockStep = 0;
        std::int64_t offset = 0;
        std::int64_t limit = 0;
    };
    LimitMemo m_limitMemo;

    std::vector<std::uint8_t> m_cache;
    std::uint64_t m_cacheStart = 0;
    const ScanBuffer* m_cacheSource = nullptr;
};
