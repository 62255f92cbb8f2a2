#pragma once
// The sweep: the next walk of every position of a stretch worked out at
// once, and the chains of walks followed through the stretch.

#include "analysers/audio/pcm/PCMAnalyserWalk.h"
#include "analysers/audio/pcm/PCMJoinedChains.h"
#include "analysers/audio/pcm/PCMRepeatedWalks.h"
#include "analysers/audio/pcm/PCMShortWalkBlocks.h"
#include "analysers/audio/pcm/PCMStepSearch.h"
#include "analysers/audio/pcm/PCMWalkBytes.h"
#include "core/byte_helpers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace pcmwalk {

// What the sweep's walks leave: the last continuous frame, the last walk's
// frames and where it stopped, and where the next walk starts.
struct ShortWalkState {
    std::int32_t last0 = 0;
    std::int32_t last1 = 0;
    std::int32_t runLength = 0;
    std::int64_t nextPos = 0;
    std::int64_t at = 0;
    bool operator==(const ShortWalkState&) const = default;
};

// The sweep's rule beside the sample form: the largest step that keeps the
// waveform, and the walks longer than `shortest` frames, left to the plain walk.
struct WalkRule {
    std::int32_t maxStep = 0;
    std::int64_t shortest = 0;
};

// Over noise, a walk whose first frame fits the last continuous one depends
// on where it starts alone: its frames run to the first step out of range,
// its last frame becomes the last continuous one, and the next walk starts
// at the first position after the breaking frame that fits that one. So the
// next walk's start is worked out for every position of a stretch at once,
// in passes without a branch per position, and walk after walk then costs
// one load instead of a chain of loads, compares and searches; the walks
// from several places of the stretch are followed side by side, each chain
// of them joining the next where it lands on a walk that one has taken.
class NextWalks {
public:
    // Positions one fill covers.
    static constexpr std::uint32_t kSpan = 4096;
    // Positions after a walk's breaking frame searched for the next walk's
    // start; a walk whose next one lies further is left unknown. A longer
    // search leaves fewer walks to the search beyond it, but its steps no
    // longer fit the compiler's vector code for two channels or 24 bits,
    // and cost more than they spare but in 512-bit vectors.
    static constexpr std::uint32_t kSearched = 7;
    // The search of 16-bit mono in 512-bit vectors: one walk in 23 of noise
    // has its next one past 7 positions, one in 800 past 15. Two channels
    // fit together far more seldom (one walk in 3 of noise has its next one
    // past 7 positions, one in 10 past 15, one in 40 past 23): in vectors
    // they search on in passes of their own, 16-bit ones in 512-bit vectors two.
    template <int Bits, bool Stereo>
    static constexpr std::uint32_t kSearchedWidest = Stereo && Bits == 16 ? 23 : Stereo || Bits == 16 ? 15 : kSearched;
    template <int Bits, bool Stereo>
    static constexpr std::uint32_t kSearchedWide = Stereo ? 15 : kSearched;
    // The positions searched in the copy of a width.
    template <int Bits, bool Stereo>
    static constexpr std::uint32_t searchedAt(cpu_vectors::PlainVectors) { return kSearched; }
    template <int Bits, bool Stereo>
    static constexpr std::uint32_t searchedAt(cpu_vectors::WideVectors) { return kSearchedWide<Bits, Stereo>; }
    template <int Bits, bool Stereo>
    static constexpr std::uint32_t searchedAt(cpu_vectors::WidestVectors) { return kSearchedWidest<Bits, Stereo>; }
    // Positions a pass of two channels searches on where the one before found none.
    static constexpr std::uint32_t kFurtherPass = 8;
    // The longest walk, in frames, that the table links.
    static constexpr std::uint32_t kLinkedFrames = 8;
    // The most bytes a walk the table knows may take, frames and search.
    static constexpr std::uint32_t kLongest = 1024;

    // Bytes a fill reads from its first position.
    static constexpr std::int64_t kBytesRead = kSpan + 2 * kLongest;

    // The widest vectors fills may use, where the CPU has them (by default
    // the widest it has).
    using Vectors = pcmwalk::Vectors;
    void allowVectors(Vectors widest) { m_vectors = std::min(widest, vectorsAvailable()); }
    static Vectors vectorsAvailable() { return pcmwalk::vectorsAvailable(); }
    Vectors vectors() const { return m_vectors; }
    // Sure blocks judged ahead are taken from `ahead` (null: none).
    void judgeAheadWith(JudgedAhead* ahead) { m_blocks.judgeAheadWith(ahead); }
    // How often the sweep's chain was taken up again past sure blocks (see jumpAhead).
    std::uint64_t jumps() const { return m_jumps; }
    // How often whole rounds of walks over repeated bytes were taken by their length.
    std::uint64_t roundJumps() const { return m_roundJumps; }
    // How often the table was filled.
    std::uint64_t fills() const { return m_fills; }

    // Takes the walks from state.at on, as the plain sweep would, while the
    // table knows them: each walk starts before `stop`, its first frame fits
    // the last continuous one (true of state.at on entry) and its head is no
    // run of one byte, it is shorter than rule.shortest frames, and the next walk's
    // start lies within the search. `bytes` must hold kBytesRead bytes from
    // every position before `stop` the walks reach; `source` names the input.
    // True when it took any.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    bool take(ShortWalkState& state, const InputBytes& bytes, std::int64_t stop, const WalkRule& rule,
        const void* source)
    {
        static_assert(Frame != 0, "the table strides by a known frame size");
        const std::int64_t longest = std::min<std::int64_t>(rule.shortest * Frame, kLongest);
        const Key key{source, rule.maxStep, static_cast<std::uint32_t>(longest), Bits * 64 + Little * 32 + Stereo * 16 + Frame};
        if (key != m_key) m_first = -static_cast<std::int64_t>(kSpan);
        std::int64_t at = state.at;
        std::int64_t taken = -1;
        bool going = true;
        // The first fill is followed as it stands: over bytes that repeat
        // with a period, the walks are taken a round at a time there, for
        // less than the blocks ahead cost to look at.
        bool mayJump = false;
        // Rounds of repeated walks are jumped only as far as a fill could follow them.
        const std::int64_t roundLimit = std::min(stop, bytes.end - kBytesRead);
        m_repeats.restart();
        while (going && at < stop) {
            // A fill is followed only while the bytes at hand hold all it read.
            if (at < m_first || at - m_first >= kSpan || bytes.end - m_first < kBytesRead) {
                if (bytes.end - at < kBytesRead || at < bytes.start) break;
                if (mayJump && jumpAhead<Bits, Little, Stereo, Frame>(at, taken, stop, bytes, rule, key)) continue;
                fill<Bits, Little, Stereo, Frame>(bytes.at(at), rule.maxStep, key.longest);
                m_key = key;
                m_first = at;
            }
            // The walks inside this fill, by index alone.
            const auto end = static_cast<std::uint32_t>(std::min<std::int64_t>(stop - m_first, kSpan));
            const auto unknown = [&](std::uint32_t from, std::uint32_t entry) {
                return offsetBeyondTable<Bits, Little, Stereo, Frame>(bytes, from, entry, rule);
            };
            // The sweep's own chain, coming back to bytes it passed, may repeat.
            const auto landed = [&](std::uint32_t position) {
                return m_repeats.roundsAt(bytes, m_first + position, roundLimit);
            };
            const JoinedChains::Followed followed = m_chains.follow(m_next.data(), kCovered, knownBelow(key.longest),
                static_cast<std::uint32_t>(at - m_first), end, unknown, landed);
            if (followed.previous != JoinedChains::kNone) taken = m_first + followed.previous + followed.jumped;
            at = m_first + followed.position + followed.jumped;
            m_roundJumps += followed.jumped > 0 ? 1 : 0;
            going = !followed.blocked;
            mayJump = followed.jumped == 0;
        }
        if (taken >= 0) state = walkFrom<Bits, Little, Stereo, Frame>(bytes, taken, at, rule);
        return taken >= 0;
    }

private:
    struct Key {
        const void* source = nullptr;
        std::int32_t maxStep = 0;
        std::uint32_t longest = 0;
        std::uint32_t form = 0;
        bool operator==(const Key&) const = default;
    };

    // Through sure blocks (see ShortWalkBlocks) the sweep's chain goes by
    // walks that change nothing but where it stands, and it lands within
    // kReach positions of any place. So when the blocks ahead of `at` are
    // sure for more than two fills, the table is filled for a span near the
    // stop, every chain entering the span's first kReach positions is
    // followed, and where they have all met, the sweep's chain is too: taken
    // becomes the walk there, at the one after it. The span starts kMergeRoom
    // positions before the stop less the reach, so that the rest of it
    // serves the next call, which starts at the stop; where the chains do not
    // meet before the stop, it is the last span before the stop (or before
    // the blocks' end). False when they do not all meet within that span
    // either (the fill is then made anew).
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    bool jumpAhead(std::int64_t& at, std::int64_t& taken, std::int64_t stop, const InputBytes& bytes,
        const WalkRule& rule, const Key& key)
    {
        if (rule.shortest < ShortWalkBlocks::kRunFrames || !ShortWalkBlocks::servesStep<Bits, Stereo>(rule.maxStep))
            return false;
        constexpr std::int64_t reach = ShortWalkBlocks::kReach<Stereo, Frame>;
        // The fill and the merge read no further than a fill from `at` may.
        const std::int64_t end = std::min(stop, bytes.end - kBytesRead + kSpan);
        if (end - at < 2 * kSpan || (key == m_unmerged.key && at < m_unmerged.before)) return false;
        const std::int64_t late = std::min(stop - reach - kMergeRoom, bytes.end - kBytesRead);
        const std::int64_t sureEnd =
            m_blocks.sureUntil<Bits, Little, Stereo, Frame>(bytes, at, late + reach, rule.maxStep, m_vectors, key.source);
        const std::int64_t lastSpan = end - kSpan;
        if (late > lastSpan && sureEnd == late + reach
            && mergeFrom<Bits, Little, Stereo, Frame>(late, static_cast<std::uint32_t>(stop - late), at, taken, bytes,
                rule, key))
            return true;
        const std::int64_t first = std::min(sureEnd - reach, lastSpan);
        if (first - at < kSpan) return false;
        if (mergeFrom<Bits, Little, Stereo, Frame>(first, kSpan, at, taken, bytes, rule, key)) return true;
        // Bytes whose chains never meet (a period of some kind): no jump again before the span's end.
        m_unmerged = Unmerged{key, first + kSpan};
        return false;
    }

    // Fills the table from `first` and merges the chains entering it before
    // they pass `limit` positions (see jumpAhead).
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    bool mergeFrom(std::int64_t first, std::uint32_t limit, std::int64_t& at, std::int64_t& taken,
        const InputBytes& bytes, const WalkRule& rule, const Key& key)
    {
        fill<Bits, Little, Stereo, Frame>(bytes.at(first), rule.maxStep, key.longest);
        m_key = key;
        m_first = first;
        std::uint32_t met = 0;
        std::uint32_t after = 0;
        if (!mergeChains<Bits, Little, Stereo, Frame>(bytes, rule, knownBelow(key.longest), limit, met, after))
            return false;
        taken = first + met;
        at = first + after;
        ++m_jumps;
        return true;
    }

    // Follows every chain from the fill's first kReach positions, furthest
    // behind first, until one position is left that all have come to: met,
    // and after, where the walk from it leads. False when a chain leaves the
    // first `limit` positions first, or meets a walk the plain sweep would
    // not take by itself.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    bool mergeChains(const InputBytes& bytes, const WalkRule& rule, std::uint32_t known, std::uint32_t limit,
        std::uint32_t& met, std::uint32_t& after)
    {
        constexpr std::uint32_t entering = ShortWalkBlocks::kReach<Stereo, Frame>;
        // Chains through noise meet within a few hundred positions.
        static_assert(entering < kSpan / 3, "the chains have room to meet");
        std::array<std::uint64_t, kSpan / 64> live{};
        for (std::uint32_t k = 0; k < entering; k += 64)
            live[k / 64] = entering - k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (entering - k)) - 1;
        std::uint32_t chains = entering;
        for (std::uint32_t word = 0; word < live.size(); ++word) {
            // The word under way stays in a register: a chain lands only
            // ahead of where it stands, so no other word is read again.
            std::uint64_t current = live[word];
            while (current != 0) {
                const std::uint32_t position = word * 64 + static_cast<std::uint32_t>(std::countr_zero(current));
                current &= current - 1;
                std::uint32_t offset = m_next[position];
                if (offset >= known)
                    offset = offsetBeyondTable<Bits, Little, Stereo, Frame>(bytes, position, offset, rule);
                if (offset == 0) return false;
                const std::uint32_t to = position + offset;
                if (chains == 1) {
                    met = position;
                    after = to;
                    return true;
                }
                if (to >= limit) return false;
                // A chain landing where another stands goes on as that one.
                const std::uint64_t bit = std::uint64_t{1} << (to % 64);
                const std::uint64_t landing = to / 64 == word ? current : live[to / 64];
                if ((landing & bit) != 0) --chains;
                if (to / 64 == word)
                    current |= bit;
                else
                    live[to / 64] |= bit;
            }
        }
        return false;
    }

    static constexpr std::uint32_t kCovered = kSpan + kLongest + 8;
    // Positions past the entering ones left for the chains to meet in
    // before the stop (through noise they meet within a few hundred).
    static constexpr std::int64_t kMergeRoom = kSpan / 4;

    // The offset of the next walk from the fill's position `from`, whose
    // entry `offset` the table leaves unknown: its head bytes repeat, it is
    // long, or its next one lies beyond the search. 0 where it is left to the
    // plain sweep.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    [[gnu::noinline]] std::uint32_t offsetBeyondTable(const InputBytes& bytes, std::uint32_t from, std::uint32_t offset,
        const WalkRule& rule) const
    {
        const std::int64_t at = m_first + from;
        std::int64_t next = 0;
        // One frame, and the search known to fail up to its end.
        if (offset == kBeyondSearch) {
            if (!searchAfter<Bits, Little, Stereo, Frame>(bytes, bytes.at(at), at + Frame, m_searched + 1, rule, next))
                return 0;
            return static_cast<std::uint32_t>(next - at);
        }
        const std::uint8_t* head = bytes.at(at);
        // A head of two equal bytes is walked as the plain sweep walks it;
        // one that repeats one byte throughout is left to it, to look for
        // empty space there. Left to it, every round of a packet that holds
        // such a pair would end a call, and with it the rounds.
        if (repeatedBytes(head, kEmptyHeadBytes) >= kEmptyHeadBytes
            || !walkBeyondSearch<Bits, Little, Stereo, Frame>(bytes, at, rule, next))
            return 0;
        return static_cast<std::uint32_t>(next - at);
    }

    // The offset of a walk the table does not know, and of one still open
    // while the walks are linked.
    static constexpr std::uint8_t kUnknown = 0xFF;
    static constexpr std::uint8_t kOpen = 0;
    // The offset of a walk of one frame after which none of the search fits.
    static constexpr std::uint8_t kBeyondSearch = 0xFE;
    // Offsets from here on are walks the table does not know.
    static std::uint32_t knownBelow(std::uint32_t longest) { return std::min<std::uint32_t>(longest, kBeyondSearch); }

    // The frames of the walk from `at` (its first one fitting), counted up
    // to `most`, and where the last one lies.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    static std::int64_t walkFrames(const std::uint8_t*& last, std::int64_t most, std::int32_t maxStep)
    {
        std::int64_t frames = 1;
        for (; frames <= most && !stepBreaks<Bits, Little, Stereo>(last, Frame, maxStep); ++frames) last += Frame;
        return frames;
    }

    // The walk from `at` when the table knows only that it is long or that
    // its next one lies beyond the search: false when it is longer than
    // rule.shortest frames or no position fits within the bytes at hand;
    // else next is where the next walk starts.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    static bool walkBeyondSearch(const InputBytes& bytes, std::int64_t at, const WalkRule& rule, std::int64_t& next)
    {
        const std::uint8_t* last = bytes.at(at);
        const std::int64_t frames = walkFrames<Bits, Little, Stereo, Frame>(last, rule.shortest, rule.maxStep);
        if (frames > rule.shortest) return false;
        return searchAfter<Bits, Little, Stereo, Frame>(bytes, last, at + frames * Frame, 0, rule, next);
    }

    // The first position from `from` on whose frame fits the one at `last`,
    // within the search's reach and the bytes at hand; the first `failing`
    // positions are known not to fit.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    static bool searchAfter(const InputBytes& bytes, const std::uint8_t* last, std::int64_t from, std::int64_t failing,
        const WalkRule& rule, std::int64_t& next)
    {
        // The search reads a frame (one or two samples) at each position.
        const std::int64_t positions = std::min<std::int64_t>(bytes.end - from - Frame + 1, kLookAhead);
        if (positions <= failing) return false;
        const StepWindow<Bits> channel0(sampleAt<Bits, Little>(last), rule.maxStep);
        const StepWindow<Bits> channel1(Stereo ? sampleAt<Bits, Little>(last + Bits / 8) : 0, rule.maxStep);
        const std::uint32_t found = firstFittingPosition<Bits, Little, Stereo>(bytes.at(from + failing),
            static_cast<std::uint32_t>(positions - failing), channel0, channel1);
        if (found == positions - failing) return false;
        next = from + failing + found;
        return true;
    }

    // The state the walk from `taken` leaves, the next one starting at `next`.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    static ShortWalkState walkFrom(const InputBytes& bytes, std::int64_t taken, std::int64_t next, const WalkRule& rule)
    {
        const std::uint8_t* last = bytes.at(taken);
        const auto frames =
            static_cast<std::int32_t>(walkFrames<Bits, Little, Stereo, Frame>(last, rule.shortest, rule.maxStep));
        ShortWalkState state;
        state.last0 = sampleAt<Bits, Little>(last);
        if constexpr (Stereo) state.last1 = sampleAt<Bits, Little>(last + Bits / 8);
        state.runLength = frames;
        state.nextPos = taken + static_cast<std::int64_t>(frames) * Frame;
        state.at = next;
        return state;
    }

    // Works out, for the kSpan positions from `bytes`, where the walk after
    // the one starting there starts.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
    void fill(const std::uint8_t* bytes, std::int32_t maxStep, std::uint32_t longest)
    {
        ++m_fills;
        auto& all = samples<Bits>();
        all.raw.resize(kCovered + 2 * kLongest);
        all.low.resize(kCovered + 2 * kLongest);
        all.width.resize(kCovered + 2 * kLongest);
        m_next.resize(kCovered);
        m_linked.resize(kCovered);
        const Passes<typename decltype(all.raw)::value_type> passes{bytes, all.raw.data(), all.low.data(),
            all.width.data(), m_next.data(), m_linked.data(), maxStep, longest};
        cpu_vectors::atWidth(m_vectors, [&](auto width) {
            constexpr std::uint32_t searched = searchedAt<Bits, Stereo>(decltype(width) {});
            m_searched = searched;
            fillAt<Bits, Little, Stereo, Frame, searched>(width, passes);
        });
    }

    // The samples at each byte position, as raw patterns, and the window of
    // patterns within a step of each (see StepWindow).
    template <class Raw>
    struct Samples {
        std::vector<Raw> raw;
        std::vector<Raw> low;
        std::vector<Raw> width;
    };
    template <int Bits>
    auto& samples()
    {
        if constexpr (Bits == 16)
            return m_samples16;
        else
            return m_samples24;
    }

    // What one fill reads and writes.
    template <class Raw>
    struct Passes {
        const std::uint8_t* bytes;
        Raw* raw;
        Raw* low;
        Raw* width;
        std::uint8_t* next;
        std::uint8_t* linked;
        std::int32_t maxStep;
        std::uint32_t longest;
    };

    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame, std::uint32_t Searched, class Raw>
    [[gnu::always_inline]] static inline void fillAt(cpu_vectors::PlainVectors, const Passes<Raw>& passes)
    {
        fillPasses<Bits, Little, Stereo, Frame, Searched>(passes);
    }

#if VANTREL_WIDE_VECTORS
    // The same passes in 256-bit vectors: the compiler inlines them here.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame, std::uint32_t Searched, class Raw>
    [[gnu::target("avx2")]] static void fillAt(cpu_vectors::WideVectors, const Passes<Raw>& passes)
    {
        fillPasses<Bits, Little, Stereo, Frame, Searched>(passes);
    }
#endif

#if VANTREL_WIDEST_VECTORS
    // And in 512-bit vectors, whose compares give masks and so spare the
    // blends of each step test.
    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame, std::uint32_t Searched, class Raw>
    [[gnu::target("avx2,avx512f,avx512bw,avx512vl")]] static void fillAt(cpu_vectors::WidestVectors,
        const Passes<Raw>& passes)
    {
        fillPasses<Bits, Little, Stereo, Frame, Searched>(passes);
    }
#endif

    template <int Bits, bool Little, bool Stereo, std::uint32_t Frame, std::uint32_t Searched, class Raw>
    [[gnu::always_inline]] static inline void fillPasses(const Passes<Raw>& p)
    {
        constexpr std::uint32_t second = Stereo ? Bits / 8 : 0;
        const std::uint32_t covered = (kSpan + p.longest + Frame - 1) / Frame * Frame;
        const std::uint32_t count = covered + Frame + Searched + second;
        readPatterns<Bits, Little>(p.bytes, count, p.raw);
        stepWindows<Bits>(p.raw, count, p.maxStep, p.low, p.width);
        // The passes alternate between the two tables and end in p.linked,
        // so that the last one reads and writes apart.
        const std::uint32_t passes = linkPasses<Frame>(p.longest);
        std::uint8_t* marked = passes % 2 == 0 ? p.linked : p.next;
        if constexpr (Stereo && Searched > kSearched) {
            constexpr std::uint32_t further = std::min<std::uint32_t>(Searched, kSearched + kFurtherPass);
            markFits<Bits, Stereo, Frame, second, 1, kSearched>(p.raw, p.low, p.width, covered, marked);
            markFits<Bits, Stereo, Frame, second, kSearched + 1, further>(p.raw, p.low, p.width, covered, marked);
            if constexpr (Searched > further)
                markFits<Bits, Stereo, Frame, second, further + 1, Searched>(p.raw, p.low, p.width, covered, marked);
        } else {
            markFits<Bits, Stereo, Frame, second, 1, Searched>(p.raw, p.low, p.width, covered, marked);
        }
        linkWalks<Frame>(marked, marked == p.next ? p.linked : p.next, covered, passes);
        finishLinks(p.bytes, p.linked, covered, p.next);
    }

    // Byte by byte, so that the compiler reads many positions at once.
    template <int Bits, bool Little, class Raw>
    [[gnu::always_inline]] static inline void readPatterns(const std::uint8_t* __restrict bytes, std::size_t count,
        Raw* __restrict raw)
    {
        constexpr std::size_t top = Little ? Bits / 8 - 1 : 0;
        constexpr std::size_t middle = 1;
        constexpr std::size_t bottom = Little ? 0 : Bits / 8 - 1;
        for (std::size_t k = 0; k < count; ++k) {
            std::uint32_t pattern = static_cast<std::uint32_t>(bytes[k + top]) << (Bits - 8) | bytes[k + bottom];
            if constexpr (Bits == 24) pattern |= static_cast<std::uint32_t>(bytes[k + middle]) << 8;
            raw[k] = static_cast<Raw>(pattern);
        }
    }

    template <int Bits, class Raw>
    [[gnu::always_inline]] static inline void stepWindows(const Raw* __restrict raw, std::size_t count,
        std::int32_t maxStep, Raw* __restrict low, Raw* __restrict width)
    {
        constexpr std::int32_t half = 1 << (Bits - 1);
        constexpr std::uint32_t mask = StepWindow<Bits>::mask;
        if constexpr (Bits == 16) {
            // The same bounds on samples moved up by half the range, in the
            // samples' own 16-bit lanes: clamped sums without a wider type.
            const auto step = static_cast<std::uint16_t>(maxStep);
            const auto highest = static_cast<std::uint16_t>(mask - step);
            for (std::size_t k = 0; k < count; ++k) {
                const auto lifted = static_cast<std::uint16_t>(raw[k] ^ half);
                const auto lower = static_cast<std::uint16_t>(lifted > step ? lifted - step : 0);
                const auto upper = static_cast<std::uint16_t>(lifted < highest ? lifted + step : mask);
                low[k] = static_cast<Raw>(lower ^ half);
                width[k] = static_cast<Raw>(upper - lower);
            }
            return;
        }
        for (std::size_t k = 0; k < count; ++k) {
            const std::int32_t value = static_cast<std::int32_t>(raw[k] ^ half) - half;
            const std::int32_t lowest = std::max(value - maxStep, -half);
            const std::int32_t highest = std::min(value + maxStep, half - 1);
            low[k] = static_cast<Raw>(static_cast<std::uint32_t>(lowest) & mask);
            width[k] = static_cast<Raw>(highest - lowest);
        }
    }

    // Per position: kOpen when the step to the next frame keeps the waveform
    // (the walk goes on), else how far on the walk after it starts (past the
    // breaking frame, the first position that fits this one), or kBeyondSearch
    // when none of the search fits. A pass from past the breaking frame's
    // first search position searches on where the passes before found none.
    template <int Bits, bool Stereo, std::uint32_t Frame, std::uint32_t Second, std::uint32_t First,
        std::uint32_t Searched, class Raw>
    [[gnu::always_inline]] static inline void markFits(const Raw* __restrict raw, const Raw* __restrict low,
        const Raw* __restrict width, std::size_t covered, std::uint8_t* __restrict next)
    {
        constexpr std::uint32_t mask = StepWindow<Bits>::mask;
        const auto fits = [&](std::size_t k, std::size_t to) {
            bool fit = static_cast<Raw>((raw[to] - low[k]) & mask) <= width[k];
            if constexpr (Stereo)
                fit = fit & (static_cast<Raw>((raw[to + Second] - low[k + Second]) & mask) <= width[k + Second]);
            return fit;
        };
        // In the samples' lanes, without a branch, so that the compiler
        // takes many positions at once.
        for (std::size_t k = 0; k < covered; ++k) {
            Raw offset = kBeyondSearch;
            for (std::size_t j = Searched; j >= First; --j)
                offset = fits(k, k + Frame + j) ? static_cast<Raw>(Frame + j) : offset;
            if constexpr (First == 1) {
                offset = fits(k, k + Frame) ? Raw{kOpen} : offset;
                next[k] = static_cast<std::uint8_t>(offset);
            } else {
                next[k] = next[k] == kBeyondSearch ? static_cast<std::uint8_t>(offset) : next[k];
            }
        }
    }

    // A walk from a position whose step holds is followed by what follows
    // the walk from the next frame: offsets taken over from 1, 2, 4 frames
    // on, all positions at once, so that walks of up to kLinkedFrames frames
    // are linked (noise breaks nearly every walk sooner).
    template <std::uint32_t Frame>
    static constexpr std::uint32_t linkPasses(std::uint32_t longest)
    {
        const std::uint32_t known = knownBelow(longest);
        std::uint32_t passes = 0;
        for (std::uint32_t frames = 1; frames < kLinkedFrames && frames * Frame < known; frames *= 2) ++passes;
        return passes;
    }

    template <std::uint32_t Frame>
    [[gnu::always_inline]] static inline void linkWalks(std::uint8_t* from, std::uint8_t* to, std::uint32_t covered,
        std::uint32_t passes)
    {
        for (std::uint32_t pass = 0; pass < passes; ++pass) {
            linkOnce(from, to, covered, (1u << pass) * Frame);
            std::swap(from, to);
        }
    }

    // A walk still open after the links is left unknown, as is one whose
    // first two bytes are equal: only such a head may be empty space.
    [[gnu::always_inline]] static inline void finishLinks(const std::uint8_t* __restrict bytes,
        const std::uint8_t* __restrict linked, std::uint32_t covered, std::uint8_t* __restrict next)
    {
        for (std::uint32_t k = 0; k < covered; ++k)
            next[k] = ((linked[k] == kOpen) | (bytes[k] == bytes[k + 1])) ? kUnknown : linked[k];
    }

    // distance is below kBeyondSearch, so that a sum reaching it saturates at kUnknown.
    [[gnu::always_inline]] static inline void linkOnce(const std::uint8_t* __restrict from, std::uint8_t* __restrict to,
        std::uint32_t covered, std::uint32_t distance)
    {
        const auto near = static_cast<std::uint8_t>(distance);
        const auto far = static_cast<std::uint8_t>(kBeyondSearch - 1 - distance);
        for (std::uint32_t k = 0; k + distance < covered; ++k) {
            const std::uint8_t ahead = from[k + distance];
            // Far walks saturate at kUnknown, which stays unknown; so does
            // one whose last frame has its next walk beyond the search.
            std::uint8_t linked = ahead > far ? kUnknown : static_cast<std::uint8_t>(ahead + near);
            linked = ahead == kOpen ? kOpen : linked;
            to[k] = from[k] == kOpen ? linked : from[k];
        }
        for (std::uint32_t k = covered > distance ? covered - distance : 0; k < covered; ++k) to[k] = from[k];
    }

    // What the last fill was made for, and its first position.
    Key m_key;
    std::int64_t m_first = -static_cast<std::int64_t>(kSpan);
    Samples<std::uint16_t> m_samples16;
    Samples<std::uint32_t> m_samples24;
    // The offset of the next walk from each position of the fill (see markFits).
    std::vector<std::uint8_t> m_next;
    std::vector<std::uint8_t> m_linked;
    // Positions the last fill searched (kSearched, or more in 512-bit vectors).
    std::uint32_t m_searched = kSearched;
    JoinedChains m_chains;
    Vectors m_vectors = vectorsAvailable();
    RepeatedWalks m_repeats;
    ShortWalkBlocks m_blocks;
    // Where chains from sure blocks did not meet: no jump is tried before.
    struct Unmerged {
        Key key;
        std::int64_t before = 0;
    };
    Unmerged m_unmerged;
    std::uint64_t m_jumps = 0;
    std::uint64_t m_roundJumps = 0;
    std::uint64_t m_fills = 0;
};

} // namespace pcmwalk
