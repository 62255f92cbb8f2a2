// The table of next walks takes the sweep's walks through noise by index
// alone, several chains of them side by side. After every call it must
// leave a state the plain sweep passes through (the last continuous frame,
// the last walk's frames and where it stopped, where the next walk starts):
// the one after its last walk before the stop, or before a walk it leaves to
// the plain sweep; over noise, repeated packets and real sound, in every
// sample form it serves.

#include "pcm_fixtures.h"
#include "support/fixture_path.h"

#include "analysers/audio/pcm/PCMNextWalks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace pcmtest;
using namespace pcmwalk;

namespace {

// Where the plain sweep looks for empty space: a head of one byte throughout.
// The table takes every other walk, a head of two equal bytes too.
bool headIsOneByte(const Bytes& bytes, std::int64_t at)
{
    const auto head = bytes.begin() + at;
    return std::all_of(head, head + kEmptyHeadBytes, [&](std::uint8_t b) { return b == *head; });
}

// The plain sweep's walk from state.at, whose first frame fits: its frames
// to the first step out of range, then the first fitting position after
// them. False when it is longer than `shortest` frames or nothing fits
// within the look-ahead before `end`: the table leaves such walks to the
// plain sweep.
template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
bool plainWalk(const Bytes& bytes, ShortWalkState& state, const WalkRule& rule, std::int64_t end)
{
    const auto near = [&](std::int64_t from, std::int64_t to) {
        const auto sample = [&](std::int64_t at) { return sampleAt<Bits, Little>(bytes.data() + at); };
        const bool first = std::abs(sample(to) - sample(from)) <= rule.maxStep;
        return first && (!Stereo || std::abs(sample(to + Bits / 8) - sample(from + Bits / 8)) <= rule.maxStep);
    };
    std::int64_t last = state.at;
    std::int64_t frames = 1;
    while (frames <= rule.shortest && near(last, last + Frame)) {
        last += Frame;
        ++frames;
    }
    if (frames > rule.shortest) return false;
    // The sweep looks so far ahead for the next walk, and no further.
    const std::int64_t searched = std::min(end, last + Frame + kLookAhead);
    std::int64_t next = last + Frame;
    while (next < searched && !near(last, next)) ++next;
    if (next >= searched) return false;
    state.last0 = sampleAt<Bits, Little>(bytes.data() + last);
    state.last1 = Stereo ? sampleAt<Bits, Little>(bytes.data() + last + Bits / 8) : 0;
    state.runLength = static_cast<std::int32_t>(frames);
    state.nextPos = last + Frame;
    state.at = next;
    return true;
}

// Runs the table from every place the plain sweep reaches, a stretch at a
// time, and compares each state it leaves with the plain sweep's; returns
// the walks compared. The plain sweep's walks start where a frame fits
// itself, and again past each place it hands over to the plain walk (a
// long walk, or a head of one byte).
template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
std::size_t compareFrom(const Bytes& bytes, std::int64_t& from, const WalkRule& rule, NextWalks& table,
    const std::string& name)
{
    const std::int64_t end = static_cast<std::int64_t>(bytes.size()) - 64;
    const InputBytes known{bytes.data(), 0, end};
    const std::int64_t stop = end - NextWalks::kBytesRead;
    ShortWalkState plain;
    plain.at = from;
    plain.last0 = sampleAt<Bits, Little>(bytes.data() + from);
    plain.last1 = Stereo ? sampleAt<Bits, Little>(bytes.data() + from + Bits / 8) : 0;
    std::vector<ShortWalkState> states{plain};
    while (plain.at < stop && !headIsOneByte(bytes, plain.at) && plainWalk<Bits, Little, Stereo, Frame>(bytes, plain, rule, end))
        states.push_back(plain);
    from = plain.at + 1;

    std::size_t walks = 0;
    while (walks + 1 < states.size()) {
        ShortWalkState state = states[walks];
        // Stops a little further each call, so that fills start anywhere.
        const std::int64_t callStop = std::min(stop, state.at + 1 + static_cast<std::int64_t>(walks * 977 % 9000));
        const bool took = table.take<Bits, Little, Stereo, Frame>(state, known, callStop, rule, &bytes);
        EXPECT_TRUE(took) << name << ", walk " << walks << " at " << states[walks].at;
        if (!took) return walks;
        // The walks start ever further on, so where the next one starts names the state.
        const auto reached = std::lower_bound(states.begin() + static_cast<std::ptrdiff_t>(walks) + 1, states.end(), state.at,
            [](const ShortWalkState& s, std::int64_t at) { return s.at < at; });
        EXPECT_TRUE(reached != states.end() && *reached == state)
            << name << ", after walk " << walks << " at " << states[walks].at << ": stopped at " << state.at;
        if (reached == states.end() || *reached != state) return walks;
        walks = static_cast<std::size_t>(reached - states.begin());
        EXPECT_TRUE(state.at >= callStop || walks + 1 == states.size() || headIsOneByte(bytes, state.at))
            << name << ": stopped early after walk " << walks;
    }
    return walks;
}

// With the fill in plain and (where the CPU has them) in 256-bit and 512-bit vectors.
template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
void expectPlainStates(const Bytes& bytes, std::int32_t maxStep, std::int64_t shortest, const std::string& name)
{
    using Vectors = NextWalks::Vectors;
    for (const Vectors vectors : {Vectors::Plain, Vectors::Wide, Vectors::Widest}) {
        if (vectors > NextWalks::vectorsAvailable()) continue;
        NextWalks table;
        table.allowVectors(vectors);
        const std::string what = name + (vectors == Vectors::Plain ? "" : vectors == Vectors::Wide ? ", 256-bit" : ", 512-bit");
        std::size_t walks = 0;
        const std::int64_t last = static_cast<std::int64_t>(bytes.size()) - 64 - NextWalks::kBytesRead;
        for (std::int64_t from = 0; from < last && !::testing::Test::HasFailure();)
            walks += compareFrom<Bits, Little, Stereo, Frame>(bytes, from, WalkRule{maxStep, shortest}, table, what);
        EXPECT_GT(walks, 0u) << what;
    }
}

// Each sample form with the step limits the analyser and the edge cases use.
void expectPlainStatesInEveryForm(const Bytes& bytes, const std::string& name)
{
    for (const std::int64_t shortest : {4, 31}) {
        for (const std::int32_t maxStep : {13107, 2000, 200}) {
            const std::string what = name + ", step " + std::to_string(maxStep) + ", shortest " + std::to_string(shortest);
            expectPlainStates<16, true, false, 2>(bytes, maxStep, shortest, what + ", 16-bit mono LE");
            expectPlainStates<16, false, false, 2>(bytes, maxStep, shortest, what + ", 16-bit mono BE");
            expectPlainStates<16, true, true, 4>(bytes, maxStep, shortest, what + ", 16-bit stereo LE");
            expectPlainStates<16, false, true, 4>(bytes, maxStep, shortest, what + ", 16-bit stereo BE");
        }
        for (const std::int32_t maxStep : {3355443, 300000}) {
            const std::string what = name + ", step " + std::to_string(maxStep) + ", shortest " + std::to_string(shortest);
            expectPlainStates<24, true, false, 3>(bytes, maxStep, shortest, what + ", 24-bit mono LE");
            expectPlainStates<24, false, true, 6>(bytes, maxStep, shortest, what + ", 24-bit stereo BE");
            expectPlainStates<24, true, true, 6>(bytes, maxStep, shortest, what + ", 24-bit stereo LE");
        }
    }
}

Bytes randomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

Bytes fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(PcmNextWalks, NoiseGivesThePlainSweepsStates)
{
    expectPlainStatesInEveryForm(randomBytes(60000, 3), "random");
}

// The table searches so many positions past a walk's breaking frame for the
// next walk's start (more in 512-bit vectors: for 16-bit mono, and further
// for two channels) and leaves the rest to the search beyond it: next starts
// on both sides of either end of the search must give the plain sweep's
// states.
template <bool Stereo, std::uint32_t Frame>
void expectNextStartsOnBothSidesOfTheSearch(const Bytes& bytes, std::int32_t maxStep, const std::string& name)
{
    const std::int64_t end = static_cast<std::int64_t>(bytes.size()) - 64;
    const WalkRule rule{maxStep, 31};
    std::vector<bool> seen(NextWalks::kSearchedWidest<16, Stereo> + 2, false);
    ShortWalkState state;
    state.last0 = sampleAt<16, true>(bytes.data());
    if constexpr (Stereo) state.last1 = sampleAt<16, true>(bytes.data() + 2);
    while (state.at < end - NextWalks::kBytesRead && plainWalk<16, true, Stereo, Frame>(bytes, state, rule, end)) {
        const auto past = static_cast<std::size_t>(state.at - state.nextPos);
        if (past < seen.size()) seen[past] = true;
    }
    for (std::size_t past = 1; past < seen.size(); ++past)
        ASSERT_TRUE(seen[past]) << name << ": no next start " << past << " positions past a break";
    expectPlainStates<16, true, Stereo, Frame>(bytes, maxStep, rule.shortest, name + " LE");
    expectPlainStates<16, false, Stereo, Frame>(bytes, maxStep, rule.shortest, name + " BE");
}

TEST(PcmNextWalks, NextStartsOnBothSidesOfTheSearchGiveThePlainSweepsStates)
{
    const Bytes bytes = randomBytes(60000, 5);
    for (const std::int32_t maxStep : {13107, 2000})
        expectNextStartsOnBothSidesOfTheSearch<false, 2>(bytes, maxStep, "16-bit mono, step " + std::to_string(maxStep));
    // Two channels fit together seldom enough to land past the longest search.
    expectNextStartsOnBothSidesOfTheSearch<true, 4>(randomBytes(200000, 5), 13107, "16-bit stereo, step 13107");
}

TEST(PcmNextWalks, RepeatedPacketsGiveThePlainSweepsStates)
{
    const Bytes packet = randomBytes(188, 9);
    Bytes bytes;
    while (bytes.size() < 60000) bytes = bytes + packet;
    expectPlainStatesInEveryForm(bytes, "188-byte packets");
}

// Stretches of bytes that repeat with a period: the chain of walks repeats
// with them and is taken a round at a time, and must still leave the plain
// sweep's states wherever a call stops, before, inside or after the stretch.
TEST(PcmNextWalks, PeriodicStretchesGiveThePlainSweepsStates)
{
    struct Stretch {
        std::size_t period;
        std::size_t length;
    };
    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
    };
    // A period of 0 is noise.
    const std::vector<Case> cases = {
        {"periods 3, 50, 188 and 1000 in turn", {{3, 15000}, {50, 15000}, {188, 15000}, {1000, 15000}}},
        {"188-byte packets ending in noise mid-stretch, then again", {{188, 23000}, {0, 3000}, {188, 34000}}},
        {"a period longer than a fill", {{6000, 60000}}},
        {"a packet cut short at a period's end", {{188, 20000 - 20000 % 188}, {187, 40000}}},
    };
    unsigned seed = 20;
    for (const Case& c : cases) {
        Bytes bytes;
        for (const Stretch& stretch : c.stretches) {
            const Bytes packet = randomBytes(stretch.period == 0 ? stretch.length : stretch.period, ++seed);
            for (std::size_t k = 0; k < stretch.length; ++k) bytes.push_back(packet[k % packet.size()]);
        }
        expectPlainStatesInEveryForm(bytes, c.name);
    }
}

// A period broken by one byte every so often: the rounds end at each
// change, and the comparisons that find no round must not go wrong either.
TEST(PcmNextWalks, PeriodBrokenByOneByteGivesThePlainSweepsStates)
{
    const Bytes packet = randomBytes(188, 31);
    Bytes bytes;
    for (std::size_t k = 0; k < 60000; ++k) bytes.push_back(packet[k % packet.size()]);
    for (const std::size_t every : {5000u, 700u})
        for (std::size_t k = every / 2; k < bytes.size(); k += every)
            bytes[k] = static_cast<std::uint8_t>(bytes[k] ^ 0x5A);
    expectPlainStatesInEveryForm(bytes, "188-byte packets, a byte changed every 5000 and 700");
}

// Stops at every position of a stretch long enough for several chains: each
// call must leave the state of the sweep's last walk before the stop,
// whether the stop falls just after a join, inside a chain that has not
// joined yet, or before the chains could meet.
template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
void expectEveryStopGivesThePlainState(const Bytes& bytes, const std::string& name)
{
    const WalkRule rule{Bits == 16 ? 13107 : 3355443, 31};
    const std::int64_t end = static_cast<std::int64_t>(bytes.size()) - 64;
    const InputBytes known{bytes.data(), 0, end};
    ShortWalkState plain;
    plain.last0 = sampleAt<Bits, Little>(bytes.data());
    plain.last1 = Stereo ? sampleAt<Bits, Little>(bytes.data() + Bits / 8) : 0;
    std::vector<ShortWalkState> states{plain};
    while (plain.at < 4000 && plainWalk<Bits, Little, Stereo, Frame>(bytes, plain, rule, end)) states.push_back(plain);
    ASSERT_GE(plain.at, 4000) << name << ": the fixture's first walks are all short";
    for (const bool fresh : {false, true}) {
        NextWalks table;
        for (std::int64_t stop = 700; stop < 3000 && !::testing::Test::HasFailure(); ++stop) {
            if (fresh) table = NextWalks{};
            ShortWalkState state = states.front();
            const bool took = table.take<Bits, Little, Stereo, Frame>(state, known, stop, rule, &bytes);
            ASSERT_TRUE(took) << name;
            const auto next = std::find_if(states.begin(), states.end(), [&](const ShortWalkState& s) { return s.at >= stop; });
            EXPECT_EQ(state, *next) << name << ", stop " << stop << (fresh ? ", a fresh table" : "");
        }
    }
}

TEST(PcmNextWalks, EveryStopInAStretchGivesThePlainSweepsState)
{
    // Random bytes whose first walks are never left to the plain sweep.
    Bytes bytes;
    for (unsigned seed = 50; bytes.empty(); ++seed) {
        bytes = randomBytes(12000, seed);
        for (std::size_t k = 0; k + 1 < bytes.size(); ++k)
            if (bytes[k] == bytes[k + 1]) bytes[k + 1] = static_cast<std::uint8_t>(bytes[k] + 1);
    }
    expectEveryStopGivesThePlainState<16, true, false, 2>(bytes, "random, 16-bit mono LE");
    expectEveryStopGivesThePlainState<24, false, true, 6>(bytes, "random, 24-bit stereo BE");
}

// Every walk here is one frame and the next starts three bytes on (the
// bytes cycle near 0x08, 0x55 and 0xAA: a sample is within a step of the one
// three bytes on, never of those one or two on), so walks from positions
// that differ by other than a multiple of three never meet: some chains run
// beside the sweep's to the end of the stretch without joining it. The
// bytes vary, so no round repeats either.
TEST(PcmNextWalks, ChainsThatNeverMeetGiveThePlainSweepsStates)
{
    std::mt19937 generator(41);
    Bytes bytes;
    while (bytes.size() < 60000)
        for (const int centre : {0x08, 0x55, 0xAA})
            bytes.push_back(static_cast<std::uint8_t>(centre + static_cast<int>(generator() % 5) - 2));
    const WalkRule rule{13107, 31};
    ShortWalkState state;
    state.last0 = sampleAt<16, true>(bytes.data());
    for (int walk = 0; walk < 1000; ++walk) {
        const std::int64_t at = state.at;
        ASSERT_TRUE((plainWalk<16, true, false, 2>(bytes, state, rule, 50000)));
        ASSERT_EQ(state.at, at + 3) << "the fixture's walks are not one frame and a byte";
    }
    for (const std::int64_t shortest : {4, 31})
        expectPlainStates<16, true, false, 2>(bytes, 13107, shortest, "three-byte walks, shortest " + std::to_string(shortest));
}

// A camera recording: pictures and 16-bit sound, where walks run long and
// the next walk's start may lie far beyond the table's search.
TEST(PcmNextWalks, RealRecordingGivesThePlainSweepsStates)
{
    const Bytes bytes = fileBytes(testdata::fixture("pcmnfd/data/camera_sowt", "broken"));
    ASSERT_GT(bytes.size(), 100000u);
    expectPlainStatesInEveryForm(Bytes(bytes.begin(), bytes.begin() + 120000), "camera_sowt");
}

namespace {

// The sweep's walks as the analyser takes them: a walk whose first bytes
// are equal is walked like any other; the walks stop where the head repeats
// one byte throughout (empty space is looked for there), at a walk longer
// than `shortest` frames, or where no next walk lies before `end`; none
// starts at or after `stop`.
template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
std::vector<ShortWalkState> sweptStates(const Bytes& bytes, const WalkRule& rule, std::int64_t stop, std::int64_t end)
{
    ShortWalkState state;
    state.last0 = sampleAt<Bits, Little>(bytes.data());
    state.last1 = Stereo ? sampleAt<Bits, Little>(bytes.data() + Bits / 8) : 0;
    std::vector<ShortWalkState> states{state};
    while (state.at < stop && !headIsOneByte(bytes, state.at) && plainWalk<Bits, Little, Stereo, Frame>(bytes, state, rule, end))
        states.push_back(state);
    return states;
}

// How often a table took the sweep's chain up again past sure blocks, and
// took whole rounds of walks over repeated bytes by their length; and the
// calls made and the fills they cost.
struct Jumps {
    std::uint64_t ahead = 0;
    std::uint64_t rounds = 0;
    std::uint64_t calls = 0;
    std::uint64_t fills = 0;
};

// Calls the table from the first walk with stops up to `reach` on (with a
// `stride`, every call's stop that far on from where it starts), as the
// sweep does, and compares each state it leaves with the sweep's.
template <int Bits, bool Little, bool Stereo, std::uint32_t Frame>
Jumps expectSweptStates(const Bytes& bytes, const WalkRule& rule, std::int64_t reach, Vectors vectors,
    const std::string& name, std::int64_t stride = 0)
{
    const std::int64_t end = static_cast<std::int64_t>(bytes.size()) - 64;
    const InputBytes known{bytes.data(), 0, end};
    const std::int64_t stop = end - NextWalks::kBytesRead;
    const std::vector<ShortWalkState> states = sweptStates<Bits, Little, Stereo, Frame>(bytes, rule, stop, end);
    NextWalks table;
    table.allowVectors(vectors);
    std::size_t walks = 0;
    std::size_t call = 0;
    for (; walks + 1 < states.size() && !::testing::Test::HasFailure(); ++call) {
        ShortWalkState state = states[walks];
        const std::int64_t callStop =
            std::min(stop, state.at + (stride > 0 ? stride : 1 + static_cast<std::int64_t>(call * 7919 % reach)));
        const bool took = table.take<Bits, Little, Stereo, Frame>(state, known, callStop, rule, &bytes);
        EXPECT_TRUE(took) << name << ", walk " << walks << " at " << state.at;
        if (!took) break;
        const auto reached = std::lower_bound(states.begin() + static_cast<std::ptrdiff_t>(walks) + 1, states.end(),
            state.at, [](const ShortWalkState& s, std::int64_t at) { return s.at < at; });
        EXPECT_TRUE(reached != states.end() && *reached == state)
            << name << ", after walk " << walks << " at " << states[walks].at << " (stop " << callStop
            << "): stopped at " << state.at;
        if (reached == states.end() || *reached != state) break;
        walks = static_cast<std::size_t>(reached - states.begin());
        EXPECT_TRUE(state.at >= callStop || walks + 1 == states.size()) << name << ": stopped early after walk " << walks;
    }
    return Jumps{table.jumps(), table.roundJumps(), call, table.fills()};
}

// The jumps of one-channel and of two-channel forms.
struct FormJumps {
    Jumps mono;
    Jumps stereo;
};

void add(Jumps& sum, const Jumps& jumps)
{
    sum.ahead += jumps.ahead;
    sum.rounds += jumps.rounds;
    sum.calls += jumps.calls;
    sum.fills += jumps.fills;
}

// Each one- and two-channel form at the analyser's step limit (and 16-bit
// ones at a limit too small for the blocks), with plain, 256-bit and
// 512-bit vectors; returns the jumps of the analyser's limits.
FormJumps expectSweptStatesInEveryForm(const Bytes& bytes, std::int64_t shortest, std::int64_t reach, const std::string& name)
{
    FormJumps jumps;
    for (const Vectors vectors : {Vectors::Plain, Vectors::Wide, Vectors::Widest}) {
        if (vectors > NextWalks::vectorsAvailable()) continue;
        const std::string what = name + ", shortest " + std::to_string(shortest)
                                 + (vectors == Vectors::Plain ? "" : vectors == Vectors::Wide ? ", 256-bit" : ", 512-bit");
        const WalkRule rule16{13107, shortest};
        const WalkRule rule24{3355443, shortest};
        add(jumps.mono, expectSweptStates<16, true, false, 2>(bytes, rule16, reach, vectors, what + ", 16-bit LE"));
        add(jumps.mono, expectSweptStates<16, false, false, 2>(bytes, rule16, reach, vectors, what + ", 16-bit BE"));
        add(jumps.mono, expectSweptStates<24, true, false, 3>(bytes, rule24, reach, vectors, what + ", 24-bit LE"));
        add(jumps.mono, expectSweptStates<24, false, false, 3>(bytes, rule24, reach, vectors, what + ", 24-bit BE"));
        add(jumps.stereo, expectSweptStates<16, true, true, 4>(bytes, rule16, reach, vectors, what + ", 16-bit stereo LE"));
        add(jumps.stereo, expectSweptStates<16, false, true, 4>(bytes, rule16, reach, vectors, what + ", 16-bit stereo BE"));
        add(jumps.stereo, expectSweptStates<24, true, true, 6>(bytes, rule24, reach, vectors, what + ", 24-bit stereo LE"));
        add(jumps.stereo, expectSweptStates<24, false, true, 6>(bytes, rule24, reach, vectors, what + ", 24-bit stereo BE"));
        const WalkRule small{2000, shortest};
        expectSweptStates<16, true, false, 2>(bytes, small, reach, vectors, what + ", step 2000");
        expectSweptStates<16, true, true, 4>(bytes, small, reach, vectors, what + ", stereo, step 2000");
    }
    return jumps;
}

// Random bytes with stretches of other kinds laid in at `every` bytes.
Bytes noiseWith(std::size_t count, std::size_t every, const Bytes& stretch, unsigned seed)
{
    Bytes bytes = randomBytes(count, seed);
    for (std::size_t at = every; at + stretch.size() < count; at += every)
        std::copy(stretch.begin(), stretch.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

} // namespace

// 16-bit little-endian bytes whose two-channel frames never come near
// (16384, -12288), though each channel alone comes near every value: a top
// byte two bytes after one of 0x0D-0x73 is never one of 0x9C-0x03. Every
// 3000 bytes frames near it are laid in, reached from (16384, 12288) by two
// steps of 12288 in the second channel: the next frame that fits the last
// of them is one of the next such place, 3000 bytes on, and the chain of
// walks, once there, goes from one to the next.
Bytes pairsAroundAHole(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    const auto nearFirst = [](unsigned top) { return top >= 0x0D && top <= 0x73; };
    const auto nearSecond = [](unsigned top) { return top >= 0x9C || top <= 0x03; };
    Bytes bytes(count);
    for (std::size_t k = 0; k < count; ++k) {
        unsigned top = generator() % 256;
        while (k >= 2 && nearFirst(bytes[k - 2]) && nearSecond(top)) top = generator() % 256;
        bytes[k] = static_cast<std::uint8_t>(top);
    }
    for (std::size_t at = 1000; at + 12 < count; at += 3000) {
        // Channel 0 (top bytes at + 1, + 5, + 9) stays; channel 1 (top
        // bytes at + 3, + 7, + 11) goes from 12288 through 0 to -12288.
        bytes[at + 1] = bytes[at + 5] = bytes[at + 9] = 0x40;
        bytes[at + 3] = 0x30;
        bytes[at + 7] = 0x00;
        bytes[at + 11] = 0xD0;
    }
    return bytes;
}

// Over long stretches of noise the sweep's chain is taken up again near
// the stop; what the blocks must not pass over is laid into the noise: a
// stretch of sound (walks longer than the sweep takes), heads of one byte
// (15 bytes pass, 16 are looked at for empty space), samples that keep to
// two far ends of the range, or to low values and then high ones (every
// walk short, but the next walk after a low sample lies past the high ones),
// bytes where chains never meet, and two-channel frames that never come
// near one pair of values. Each call must leave a state of the
// sweep, whatever the stop.
TEST(PcmNextWalks, LongStretchesGiveTheSweepsStates)
{
    const Bytes sound = frames(1200, 1, 16, true, [](std::int64_t k) { return static_cast<std::int32_t>(9000 * std::sin(k / 9.0)); },
        [](std::int64_t) { return 0; });
    Bytes farEnds;
    std::mt19937 generator(77);
    for (int k = 0; k < 3000; ++k) farEnds.push_back(static_cast<std::uint8_t>(0x78 + generator() % 16));
    // Samples of two values more than a step apart in turn: low ones, then
    // high ones. Walks there are one frame, but after the last low one the
    // next walk starts only past the high ones.
    const auto twoValues = [&](std::uint8_t first, std::uint8_t second, int count) {
        Bytes out;
        for (int k = 0; k < count; ++k) out.push_back(static_cast<std::uint8_t>((k / 2 % 2 == 0 ? first : second) + generator() % 4));
        return out;
    };
    const Bytes lowThenHigh = twoValues(0x80, 0xCC, 200) + twoValues(0x7C, 0x30, 6000);
    Bytes threeByteCycle;
    while (threeByteCycle.size() < 30000)
        for (const int centre : {0x08, 0x55, 0xAA})
            threeByteCycle.push_back(static_cast<std::uint8_t>(centre + static_cast<int>(generator() % 5) - 2));
    struct Case {
        const char* name;
        Bytes bytes;
        bool monoJumps;
        bool stereoJumps;
    };
    const std::vector<Case> cases = {
        {"noise", randomBytes(400000, 61), true, true},
        {"sound in noise", noiseWith(400000, 47000, sound, 62), true, true},
        {"15 equal bytes in noise", noiseWith(300000, 9001, Bytes(15, 0x33), 63), true, false},
        {"16 equal bytes in noise", noiseWith(300000, 29000, Bytes(16, 0x33), 64), true, true},
        {"far ends in noise", noiseWith(300000, 53000, farEnds, 65), true, true},
        {"low then high samples in noise", noiseWith(300000, 11000, lowThenHigh, 68), false, false},
        {"chains that never meet", randomBytes(20000, 66) + threeByteCycle + randomBytes(100000, 67), false, false},
        {"frames around a hole", randomBytes(20000, 69) + pairsAroundAHole(300000, 70), false, false},
    };
    for (const Case& c : cases) {
        for (const std::int64_t shortest : {31, 64}) {
            const FormJumps jumps = expectSweptStatesInEveryForm(c.bytes, shortest, 60000, c.name);
            if (c.monoJumps) {
                EXPECT_GT(jumps.mono.ahead, 0u) << c.name << ": the one-channel chain was never taken up again";
            }
            if (c.stereoJumps) {
                EXPECT_GT(jumps.stereo.ahead, 0u) << c.name << ": the two-channel chain was never taken up again";
            }
        }
        // Walks of 16 frames or more are left to the plain sweep: the blocks cannot be sure.
        const FormJumps none = expectSweptStatesInEveryForm(c.bytes, 15, 60000, c.name);
        EXPECT_EQ(none.mono.ahead + none.stereo.ahead, 0u) << c.name;
    }
}

// The H.264 search ends a call every few dozen kilobytes of noise, and the
// next call starts where it stopped. A call whose chain was taken up again
// near its stop keeps the rest of that fill for the next one, which then
// starts without a fill of its own; its walks must still be the sweep's,
// over noise and over what the blocks must not pass over, and over noise
// every call must cost about one fill, not one at its start and one near
// its stop (elsewhere walks left to the plain sweep end calls early).
TEST(PcmNextWalks, CallsFromTheLastStopKeepItsFill)
{
    const Bytes sound = frames(1200, 1, 16, true, [](std::int64_t k) { return static_cast<std::int32_t>(9000 * std::sin(k / 9.0)); },
        [](std::int64_t) { return 0; });
    struct Case {
        const char* name;
        Bytes bytes;
        bool onlyNoise;
    };
    const std::vector<Case> cases = {
        {"noise", randomBytes(600000, 91), true},
        {"sound in noise", noiseWith(600000, 47000, sound, 92), false},
        {"16 equal bytes in noise", noiseWith(600000, 29000, Bytes(16, 0x33), 93), false},
    };
    for (const Case& c : cases) {
        for (const std::int64_t stride : {12000, 30001}) {
            const std::string what = std::string(c.name) + ", calls " + std::to_string(stride) + " apart";
            const WalkRule rule16{13107, 64};
            Jumps sum;
            add(sum, expectSweptStates<16, true, false, 2>(c.bytes, rule16, 0, Vectors::Widest, what + ", 16-bit LE", stride));
            add(sum, expectSweptStates<16, false, true, 4>(c.bytes, rule16, 0, Vectors::Widest, what + ", 16-bit stereo BE", stride));
            add(sum, expectSweptStates<24, true, true, 6>(c.bytes, WalkRule{3355443, 64}, 0, Vectors::Plain,
                what + ", 24-bit stereo LE", stride));
            EXPECT_GT(sum.ahead, 0u) << what;
            if (c.onlyNoise) {
                EXPECT_LT(sum.fills, sum.calls * 3 / 2) << what << ": " << sum.fills << " fills for " << sum.calls << " calls";
            }
        }
    }
}

// Stops at every position of a stretch far ahead of the start: the chains
// that enter the span before the stop meet at different places, and each
// call must leave the state of the sweep's last walk before the stop.
template <bool Stereo, std::uint32_t Frame>
void expectEveryStopFarAheadGivesTheSweepsState(const Bytes& bytes, const std::string& name)
{
    const WalkRule rule{13107, 64};
    const std::int64_t end = static_cast<std::int64_t>(bytes.size()) - 64;
    const InputBytes known{bytes.data(), 0, end};
    const std::vector<ShortWalkState> states =
        sweptStates<16, true, Stereo, Frame>(bytes, rule, end - NextWalks::kBytesRead, end);
    ASSERT_GT(states.back().at, 20600) << name << ": the fixture's walks end early";
    for (const bool fresh : {false, true}) {
        NextWalks table;
        const auto take = [&](ShortWalkState& state, std::int64_t stop) {
            while (state.at < stop && table.take<16, true, Stereo, Frame>(state, known, stop, rule, &bytes)) {}
        };
        for (std::int64_t stop = 20000; stop < 20600 && !::testing::Test::HasFailure(); ++stop) {
            if (fresh) table = NextWalks{};
            ShortWalkState state = states.front();
            take(state, stop);
            // Walks the table leaves to the plain sweep are taken as it does.
            while (state.at < stop) {
                const auto at = std::find_if(states.begin(), states.end(), [&](const ShortWalkState& s) { return s.at == state.at; });
                ASSERT_NE(at, states.end()) << name << ", stop " << stop << ": stopped off the sweep at " << state.at;
                state = *(at + 1);
                take(state, stop);
            }
            const auto next = std::find_if(states.begin(), states.end(), [&](const ShortWalkState& s) { return s.at >= stop; });
            EXPECT_EQ(state, *next) << name << ", stop " << stop << (fresh ? ", a fresh table" : "");
        }
        EXPECT_GT(table.jumps(), 0u) << name;
    }
}

TEST(PcmNextWalks, EveryStopFarAheadGivesTheSweepsState)
{
    const Bytes bytes = randomBytes(40000, 71);
    expectEveryStopFarAheadGivesTheSweepsState<false, 2>(bytes, "16-bit mono");
    expectEveryStopFarAheadGivesTheSweepsState<true, 4>(bytes, "16-bit stereo");
}

namespace {

// A 188-byte packet of noise repeated to `count` bytes, every `shortEvery`-th
// packet (0: none) written one byte short.
Bytes packets(const Bytes& packet, std::size_t count, std::size_t shortEvery)
{
    Bytes bytes;
    for (std::size_t n = 1; bytes.size() < count; ++n)
        bytes.insert(bytes.end(), packet.begin(), packet.end() - (shortEvery != 0 && n % shortEvery == 0 ? 1 : 0));
    bytes.resize(count);
    return bytes;
}

} // namespace

// Over a repeated packet the sweep's chain comes round to the bytes it
// passed and takes whole rounds by their length; a walk whose head starts
// with two equal bytes is walked within the round, not left to the plain
// sweep (else every round would end the call, and no round be taken). The
// rounds must leave the plain sweep's states wherever a call stops: with
// such heads all over the packet, with a run of sound inside it (walks of
// more frames than the table links), and with the repetition cut one byte
// short, now and then or once before noise.
TEST(PcmNextWalks, RoundsOverRepeatedPacketsGiveTheSweepsStates)
{
    Bytes pairs = randomBytes(188, 80);
    for (std::size_t k = 3; k + 1 < pairs.size(); k += 11) pairs[k + 1] = pairs[k];
    Bytes withSound = randomBytes(188, 81);
    const Bytes sound = frames(24, 2, 16, true, [](std::int64_t k) { return static_cast<std::int32_t>(3000 * std::sin(k / 5.0)); },
        [](std::int64_t k) { return static_cast<std::int32_t>(2000 * std::cos(k / 7.0)); });
    std::copy(sound.begin(), sound.end(), withSound.begin() + 40);
    struct Case {
        const char* name;
        Bytes bytes;
        bool rounds;
    };
    const std::vector<Case> cases = {
        {"two equal bytes every 11 in the packet", packets(pairs, 60000, 0), true},
        {"24 stereo frames of sound in the packet", packets(withSound, 60000, 0), true},
        {"every 40th packet one byte short", packets(pairs, 60000, 40), true},
        {"packets up to one byte short of the 150th, then noise",
            packets(pairs, 150 * 188 - 1, 0) + randomBytes(30000, 82), true},
        {"every packet one byte short", packets(pairs, 60000, 1), true},
    };
    // The fixture's sound is walked whole: a walk longer than the table links.
    const std::int64_t end = static_cast<std::int64_t>(cases[1].bytes.size()) - 64;
    const std::vector<ShortWalkState> states =
        sweptStates<16, true, true, 4>(cases[1].bytes, WalkRule{13107, 64}, end - NextWalks::kBytesRead, end);
    ASSERT_TRUE(std::any_of(states.begin(), states.end(), [](const ShortWalkState& s) {
        return s.runLength > static_cast<std::int32_t>(NextWalks::kLinkedFrames);
    })) << "no walk through the packet's sound";
    for (const Case& c : cases) {
        for (const std::int64_t shortest : {31, 64}) {
            const FormJumps jumps = expectSweptStatesInEveryForm(c.bytes, shortest, 60000, c.name);
            if (c.rounds) {
                EXPECT_GT(jumps.mono.rounds, 0u) << c.name << ": no one-channel round was taken";
                EXPECT_GT(jumps.stereo.rounds, 0u) << c.name << ": no two-channel round was taken";
            }
        }
    }
}
