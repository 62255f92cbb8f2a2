#pragma once
// The sweep's sure blocks: the blocks of positions from which no walk leads
// far, so that the sweep need not follow its chain through them.

#include "analysers/audio/pcm/PCMAnalyserWalk.h"
#include "analysers/audio/pcm/PCMWalkBytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pcmwalk {

// What sure blocks are judged by: the input, the sample form and the step limit.
struct JudgeRule {
    const void* source = nullptr;
    std::int32_t maxStep = 0;
    std::int32_t form = 0;
    bool operator==(const JudgeRule&) const = default;
};

// Chunks judged ahead of the sweep, elsewhere.
class JudgedAhead {
public:
    virtual ~JudgedAhead() = default;
    // The sure blocks of chunk number `chunk`, judged under `rule`, when they
    // were judged already.
    virtual bool judged(const JudgeRule& rule, std::int64_t chunk, std::uint64_t& sure) = 0;
};

// Over noise a walk ends within a few frames and the next one starts a few
// positions after it. Where that is sure of every position of a stretch, no
// walk from the stretch leads further than kReach positions on, and the
// sweep's chain of walks need not be followed through it (see
// NextWalks::jumpAhead). Positions are sure when no walk from them runs
// more than kRunFrames frames and no head there repeats one byte (the sweep
// looks for empty space there), and when the samples of every kNearEvery-th
// block of kBlock positions (with two channels, of kNearBlocks blocks from
// there) come within a step of every value a frame may hold: a search for
// the next walk ends, at the latest, in the first such blocks it reaches
// whole. With two channels a frame fits only where both do, so the blocks
// must hold a frame near every pair of values, not each channel near every
// value: a frame whose pair the blocks lack may find its next walk anywhere.
// The blocks lie on a grid fixed to the input, in chunks of kChunkBlocks:
// the reach holds from any position of a sure block whatever the grid's
// origin, and a fixed one lets a chunk be judged once, by whoever comes first.
class ShortWalkBlocks {
public:
    static constexpr std::uint32_t kBlock = 64;
    static constexpr std::uint32_t kRunFrames = 16;
    // Blocks whose samples must come near every value: one in so many, and
    // so many in a row tested together. A pair of values is rarer than one,
    // so two channels take more samples to hold every pair.
    template <bool Stereo>
    static constexpr std::uint32_t kNearEvery = Stereo ? 8 : 4;
    template <bool Stereo>
    static constexpr std::uint32_t kNearBlocks = Stereo ? 4 : 1;
    // The most positions from a walk's start in sure blocks to the next
    // walk's start, and one more: its frames, the breaking frame, and a
    // search that ends in the first whole blocks it reaches of those that
    // come near every value.
    template <bool Stereo, std::uint32_t Frame>
    static constexpr std::int64_t kReach =
        Frame * kRunFrames + 1 + (kNearEvery<Stereo> + kNearBlocks<Stereo>) * kBlock;

    // Whether blocks can be sure under this step limit. One channel:
    // samples whose top four bits (of the value moved up by half the range)
    // lie at most two apart differ by less than three sixteenths of the
    // range. Two channels: samples in one of kBands equal bands of the range
    // differ by less than a band.
    template <int Bits, bool Stereo>
    static bool servesStep(std::int32_t maxStep)
    {
        if constexpr (Stereo) return ((std::int64_t{1} << Bits) + kBands - 1) / kBands - 1 <= maxStep;
        return (std::int64_t{3} << (Bits - 4)) - 1 <= maxStep;
    }

    // The first position from `from` on that lies in a block that is not
    // sure, `end` when there is none before it, or the first chunk whose
    // bytes are not at hand (a chunk reads kChunkBytesRead bytes from its
    // first position, before bytes.end and from bytes.start on).
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    std::int64_t sureUntil(const InputBytes& bytes, std::int64_t from, std::int64_t end, std::int32_t maxStep,
        Vectors vectors, const void* source)
    {
        static_assert(Frame == (Stereo ? 2 : 1) * Bits / 8, "one or two channels");
        const JudgeRule key{source, maxStep, formOf<Bits, Little, Frame>()};
        if (key != m_key) {
            m_key = key;
            m_judged.fill(Judged{});
        }
        std::int64_t at = std::max<std::int64_t>(from, 0);
        while (at < end) {
            const std::int64_t chunk = at / kChunk;
            std::uint64_t sure = 0;
            if (!chunkJudged<Bits, Little, Stereo, Frame>(bytes, chunk, maxStep, vectors, sure)) break;
            const auto block = static_cast<std::uint32_t>((at - chunk * kChunk) / kBlock);
            const std::uint64_t unsure = ~sure >> block;
            if (unsure != 0)
                return std::min(std::max(at, chunk * kChunk + (block + std::countr_zero(unsure)) * std::int64_t{kBlock}), end);
            at = (chunk + 1) * kChunk;
        }
        return std::min(std::max(at, from), end);
    }

    static constexpr std::uint32_t kChunkBlocks = 64;
    static constexpr std::uint32_t kChunk = kChunkBlocks * kBlock;

    // Chunks judged ahead are taken from `ahead` (null: none).
    void judgeAheadWith(JudgedAhead* ahead) { m_ahead = ahead; }

    template <int Bits, bool Little, std::uint32_t Frame>
    static constexpr std::int32_t formOf()
    {
        return (Bits * 2 + Little) * 8 + static_cast<std::int32_t>(Frame);
    }

    // Which blocks of the chunk from `bytes` are sure: bit b for block b.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    std::uint64_t sureBlocks(const std::uint8_t* bytes, std::int32_t maxStep, Vectors vectors)
    {
        m_steps.resize(kStepsRead);
        m_spare.resize(kStepsRead);
        m_equal.resize(kGroups);
        const Scratch scratch{bytes, m_steps.data(), m_spare.data(), m_equal.data(), maxStep};
        return cpu_vectors::atWidth(
            vectors, [&](auto width) { return sureBlocksAt<Bits, Little, Stereo, Frame>(width, scratch); });
    }

    // Bytes a chunk reads from its first position: the samples of its
    // passes (the largest sample is 3 bytes).
    static constexpr std::int64_t kChunkBytesRead = kChunk + 2 * kBlock + kBlock + 3;

private:
    static_assert(kChunkBlocks % kNearEvery<false> == 0 && kChunkBlocks % kNearEvery<true> == 0
                      && kNearBlocks<true> <= kNearEvery<true>,
        "every chunk starts with blocks that must come near, and holds them whole");
    // The bands of the range a frame's two samples are sorted into.
    static constexpr std::uint32_t kBands = 5;
    static_assert(kBands * kBands <= 32, "a frame's band pair is one bit of a word");
    // The passes cover a whole number of vectors: positions past those a
    // chunk needs are worked out too, from bytes the chunk reads anyway.
    static constexpr std::uint32_t kPass = kChunk + 2 * kBlock;
    // A head of equal bytes holds half as many that start at a multiple of
    // that half from the chunk's start, at most that far past its own start.
    static constexpr std::uint32_t kGroup = kEmptyHeadBytes / 2;
    static_assert(kGroup == sizeof(std::uint64_t), "a group is read as one word");
    static constexpr std::uint32_t kGroups = kChunk / kGroup + kGroup;
    static_assert(kChunkBytesRead == kPass + kBlock + 3, "a chunk reads its passes' samples");
    // The largest frame: two 24-bit samples.
    static constexpr std::uint32_t kLargestFrame = 6;
    // The step and run passes read so far past kPass.
    static constexpr std::uint32_t kStepsRead = kPass + 2 * kBlock;
    static_assert(kPass >= kChunk + kLargestFrame * kRunFrames && kChunkBytesRead >= kGroups * kGroup,
        "the passes read the frames of every run and every group");
    static_assert(kPass + kLargestFrame + kLargestFrame / 2 + 3 <= kChunkBytesRead
                      && kPass + 3 * 4 * kLargestFrame <= kStepsRead,
        "the step pass reads the chunk's bytes, the run passes steps the step pass made");

    // A chunk judged lately: its sure blocks.
    struct Judged {
        std::int64_t chunk = -1;
        std::uint64_t sure = 0;
    };
    static constexpr std::size_t kJudgedKept = 32;

    // The sure blocks of chunk number `chunk`, judged now unless judged
    // lately; false when its bytes are not at hand.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    bool chunkJudged(const InputBytes& bytes, std::int64_t chunk, std::int32_t maxStep, Vectors vectors,
        std::uint64_t& sure)
    {
        Judged& judged = m_judged[static_cast<std::size_t>(chunk) % kJudgedKept];
        if (judged.chunk == chunk) {
            sure = judged.sure;
            return true;
        }
        if (m_ahead && m_ahead->judged(m_key, chunk, sure)) {
            judged = Judged{chunk, sure};
            return true;
        }
        const std::int64_t first = chunk * kChunk;
        if (first < bytes.start || bytes.end - first < kChunkBytesRead) return false;
        sure = sureBlocks<Bits, Little, Stereo, Frame>(bytes.at(first), maxStep, vectors);
        judged = Judged{chunk, sure};
        return true;
    }

    struct Scratch {
        const std::uint8_t* bytes;
        std::uint8_t* steps;
        std::uint8_t* spare;
        std::uint8_t* equal;
        std::int32_t maxStep;
    };

    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    [[gnu::always_inline]] static inline std::uint64_t sureBlocksAt(cpu_vectors::PlainVectors, const Scratch& scratch)
    {
        return sureBlocksIn<Bits, Little, Stereo, Frame>(scratch);
    }

#if VANTREL_WIDE_VECTORS
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    [[gnu::target("avx2")]] static std::uint64_t sureBlocksAt(cpu_vectors::WideVectors, const Scratch& scratch)
    {
        return sureBlocksIn<Bits, Little, Stereo, Frame>(scratch);
    }
#endif

#if VANTREL_WIDEST_VECTORS
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    [[gnu::target("avx2,avx512f,avx512bw,avx512vl")]] static std::uint64_t sureBlocksAt(cpu_vectors::WidestVectors,
        const Scratch& scratch)
    {
        return sureBlocksIn<Bits, Little, Stereo, Frame>(scratch);
    }
#endif

    // In passes over all positions at once, without a branch per position.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    [[gnu::always_inline]] static inline std::uint64_t sureBlocksIn(const Scratch& s)
    {
        static_assert(kChunkBlocks == 64, "a chunk's blocks are the bits of a word");
        markSteps<Bits, Little, Stereo, Frame>(s.bytes, s.maxStep, s.steps, s.spare);
        markLongRuns<Frame>(s.steps, s.spare);
        markEqualGroups(s.bytes, s.equal);
        // Noise passes every test: a block that fails is looked for only then.
        if (!anySet(s.steps, kChunk) && !anySet(s.equal, kChunk / kGroup + 1) && allNear<Bits, Little, Stereo>(s.bytes))
            return ~std::uint64_t{0};
        std::uint64_t sure = 0;
        for (std::uint32_t block = 0; block < kChunkBlocks; ++block) {
            const bool near =
                block % kNearEvery<Stereo> != 0 || blocksNear<Bits, Little, Stereo>(s.bytes + block * kBlock);
            if (!anySet(s.steps + block * kBlock, kBlock) && !anySet(s.equal + block * (kBlock / kGroup), kBlock / kGroup + 1)
                && near)
                sure |= std::uint64_t{1} << block;
        }
        return sure;
    }

    // The top byte of the sample at `b`, its pattern moved up by half the
    // range, so that the bytes order as the samples do.
    template <int Bits, bool Little>
    [[gnu::always_inline]] static inline std::uint8_t liftedTop(const std::uint8_t* b)
    {
        return static_cast<std::uint8_t>(b[Little ? Bits / 8 - 1 : 0] ^ 0x80u);
    }

    // The whole pattern of the sample at `b`, moved up by half the range.
    template <int Bits, bool Little>
    [[gnu::always_inline]] static inline std::uint32_t lifted(const std::uint8_t* b)
    {
        constexpr std::size_t bottom = Little ? 0 : Bits / 8 - 1;
        std::uint32_t pattern = static_cast<std::uint32_t>(liftedTop<Bits, Little>(b)) << (Bits - 8) | b[bottom];
        if constexpr (Bits == 24) pattern |= static_cast<std::uint32_t>(b[1]) << 8;
        return pattern;
    }

    // 1 where the frame after a position may be within a step of it (in
    // both channels): where the top bytes of its samples differ by at most
    // so much as those of any two samples within a step may. A run these
    // marks break is broken by the waveform too; marking by the top bytes
    // alone reads one byte a sample, many positions at a time. With two
    // channels the samples a frame apart are marked first in `spare`, from
    // the position and from its second sample.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    [[gnu::always_inline]] static inline void markSteps(const std::uint8_t* __restrict bytes, std::int32_t maxStep,
        std::uint8_t* __restrict steps, std::uint8_t* __restrict spare)
    {
        constexpr std::uint32_t second = Stereo ? Frame / 2 : 0;
        constexpr std::int32_t below = 1 << (Bits - 8);
        const auto topStep = static_cast<std::uint8_t>(std::min<std::int32_t>((maxStep + below - 1) / below, 0xFF));
        std::uint8_t* __restrict marks = Stereo ? spare : steps;
        for (std::size_t k = 0; k < kPass + second; ++k) {
            const std::uint8_t a = liftedTop<Bits, Little>(bytes + k);
            const std::uint8_t b = liftedTop<Bits, Little>(bytes + k + Frame);
            marks[k] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(std::max(a, b) - std::min(a, b)) <= topStep);
        }
        if constexpr (Stereo)
            for (std::size_t k = 0; k < kPass; ++k) steps[k] = spare[k] & spare[k + second];
    }

    // 1 where the kRunFrames steps from a position, a frame apart, all keep
    // the waveform: the walk from there runs longer than kRunFrames frames.
    // The passes go through `spare` and end in `steps`.
    template <std::uint32_t Frame>
    [[gnu::always_inline]] static inline void markLongRuns(std::uint8_t* __restrict steps, std::uint8_t* __restrict spare)
    {
        static_assert(kRunFrames == 16, "two passes of four");
        joinSteps<Frame>(steps, spare);
        joinSteps<4 * Frame>(spare, steps);
    }

    // Each position with the three after it, Distance apart.
    template <std::uint32_t Distance>
    [[gnu::always_inline]] static inline void joinSteps(const std::uint8_t* __restrict from, std::uint8_t* __restrict to)
    {
        for (std::uint32_t k = 0; k < kPass; ++k)
            to[k] = from[k] & from[k + Distance] & from[k + 2 * Distance] & from[k + 3 * Distance];
    }

    // 1 for each group of kGroup bytes that all hold one value.
    [[gnu::always_inline]] static inline void markEqualGroups(const std::uint8_t* __restrict bytes,
        std::uint8_t* __restrict equal)
    {
        for (std::size_t g = 0; g < kGroups; ++g) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + g * kGroup, sizeof word);
            equal[g] = static_cast<std::uint8_t>(word == std::rotl(word, 8));
        }
    }

    [[gnu::always_inline]] static inline bool anySet(const std::uint8_t* flags, std::uint32_t count)
    {
        std::uint8_t any = 0;
        for (std::uint32_t k = 0; k < count; ++k) any |= flags[k];
        return any != 0;
    }

    template <int Bits, bool Little, bool Stereo>
    [[gnu::always_inline]] static inline bool allNear(const std::uint8_t* bytes)
    {
        bool near = true;
        for (std::uint32_t block = 0; block < kChunkBlocks; block += kNearEvery<Stereo>)
            near = near & blocksNear<Bits, Little, Stereo>(bytes + block * kBlock);
        return near;
    }

    // Whether the kNearBlocks blocks from `bytes` hold a frame within a
    // step of every frame a walk may end with.
    template <int Bits, bool Little, bool Stereo>
    [[gnu::always_inline]] static inline bool blocksNear(const std::uint8_t* bytes)
    {
        if constexpr (Stereo)
            return pairsNear<Bits, Little>(bytes);
        else
            return blockNear<Bits, Little>(bytes);
    }

    // Whether every pair of bands, one for each channel, holds a frame of
    // the blocks (at each position, its second sample Bits / 8 bytes on):
    // samples of one band lie within a step (see servesStep), so whatever
    // frame a walk ends with, one of the blocks fits it.
    template <int Bits, bool Little>
    [[gnu::always_inline]] static inline bool pairsNear(const std::uint8_t* bytes)
    {
        constexpr std::uint32_t second = Bits / 8;
        const auto band = [](const std::uint8_t* b) { return lifted<Bits, Little>(b) * kBands >> Bits; };
        constexpr std::uint32_t all = (std::uint32_t{1} << kBands * kBands) - 1;
        // Noise holds every pair after about two blocks: the blocks after
        // that can add none.
        std::uint32_t present = 0;
        for (std::uint32_t block = 0; block < kNearBlocks<true>; ++block) {
            const std::uint8_t* from = bytes + block * kBlock;
            for (std::uint32_t k = 0; k < kBlock; ++k)
                present |= 1u << (band(from + k) * kBands + band(from + k + second));
            if (present == all) return true;
        }
        return false;
    }

    // Whether every value lies within two sixteenths (by its top four bits)
    // of a sample of the block.
    template <int Bits, bool Little>
    [[gnu::always_inline]] static inline bool blockNear(const std::uint8_t* bytes)
    {
        std::uint32_t present = 0;
        for (std::uint32_t k = 0; k < kBlock; ++k) present |= 1u << (liftedTop<Bits, Little>(bytes + k) >> 4);
        const std::uint32_t near = present | present << 1 | present << 2 | present >> 1 | present >> 2;
        return (near & 0xFFFFu) == 0xFFFFu;
    }

    JudgeRule m_key;
    JudgedAhead* m_ahead = nullptr;
    std::array<Judged, kJudgedKept> m_judged{};
    std::vector<std::uint8_t> m_steps;
    std::vector<std::uint8_t> m_spare;
    std::vector<std::uint8_t> m_equal;
};

} // namespace pcmwalk
