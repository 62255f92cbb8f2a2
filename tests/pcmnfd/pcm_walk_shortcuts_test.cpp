// The PCM analyser remembers what a walk learnt (a run of continuous frames
// is skipped by later walks from inside it; positions whose walk would break
// at its first frame are passed over), takes smooth stretches a group of
// frames at a time, and walks on by itself where the scan loop promises that
// no other analyser wants a position. Whatever the input, it must hand over
// the same chunks with the same log lines as the plain rule: a walk from
// every accepted position, frame by frame, in blocks of 120 bytes, and no
// chunk over bytes of one kept before.

#include "pcm_rig.h"

#include "analysers/audio/pcm/PCMStepSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <random>
#include <sstream>

using namespace pcmtest;

namespace {

struct Found {
    std::vector<Sample> chunks;
    std::vector<std::string> lines;
};

// The rule written out plainly, walking again from every position it accepts.
class PlainPcmWalk {
public:
    PlainPcmWalk(const Bytes& bytes, int bits, int channels, bool littleEndian, std::int64_t perChunk, std::int32_t cut)
        : m_bytes(bytes)
        , m_bits(bits)
        , m_channels(channels)
        , m_little(littleEndian)
        , m_perChunk(perChunk)
        , m_cut(cut)
    {
    }

    Found scan()
    {
        for (std::int64_t position = 0; position < size(); ++position)
            if (position >= m_nextPos) walk(position);
        return m_found;
    }

private:
    std::int64_t size() const { return static_cast<std::int64_t>(m_bytes.size()); }

    std::int32_t sample(std::int64_t at) const
    {
        std::uint32_t value = 0;
        const int count = m_bits / 8;
        for (int k = 0; k < count; ++k) {
            const std::uint32_t byte = m_bytes[static_cast<std::size_t>(at + (m_little ? count - 1 - k : k))];
            value = value << 8 | byte;
        }
        const std::uint32_t sign = 1u << (m_bits - 1);
        return static_cast<std::int32_t>(value ^ sign) - static_cast<std::int32_t>(sign);
    }

    void walk(std::int64_t offset)
    {
        const std::int64_t frame = m_bits / 8 * m_channels;
        const double full = std::ldexp(1.0, m_bits - 1);
        const std::int64_t blockBytes = std::max<std::int64_t>(120, frame);
        std::int64_t start = offset;
        std::int64_t cur = offset;
        std::int64_t run = 0;
        std::int64_t repeats = 0;
        std::int32_t startValue = 0;
        std::int32_t stopValue = 0;
        std::int32_t d0 = 0;
        std::int32_t d1 = 0;
        double energy = 0;
        bool first = true;
        bool going = true;
        while (going && cur + blockBytes <= size()) {
            const std::int64_t block = cur;
            for (std::int64_t i = 0; blockBytes - i >= frame; i += frame) {
                const std::int32_t s0 = sample(block + i);
                if (first) startValue = s0;
                first = false;
                energy += s0 / full;
                d0 = s0 - m_last0;
                std::int32_t s1 = m_last1;
                d1 = 0;
                if (m_channels >= 2) {
                    s1 = sample(block + i + m_bits / 8);
                    d1 = s1 - m_last1;
                }
                repeats = s0 == m_last0 ? repeats + 1 : 0;
                if (!(0.4 * full > std::abs(d0) && 0.4 * full > std::abs(d1) && repeats < 1000)) {
                    start += frame * m_cut;
                    cur -= frame * m_cut;
                    going = false;
                    break;
                }
                if (++run == m_perChunk) stopValue = s0;
                cur += frame;
                m_last0 = s0;
                m_last1 = s1;
            }
        }
        // A run counts its frames back to where its waveform begins; one
        // that reaches the end of the input, up to there, and is a chunk
        // from 256 frames on.
        const std::int64_t waveform = run > 0 ? waveformStart(start, frame) : start;
        run += (start - waveform) / frame;
        start = waveform;
        const std::int64_t least = going ? std::min<std::int64_t>(m_perChunk, 256) : m_perChunk;
        if (going) run += (size() - cur) / frame;
        const std::int64_t chunk = std::min(run, m_perChunk) * frame;
        if (run < least || start < 0 || start > size() - chunk) {
            m_nextPos = cur;
            return;
        }
        std::ostringstream line;
        line << "[INFO] PCM   at " << std::setw(11) << start << "  size=" << std::setw(10) << chunk
             << "  startvalue=" << startValue << "  stopvalue=" << stopValue << "  energy=" << energy
             << "  diff=" << d0 << "  diff2=" << d1;
        m_found.lines.push_back(line.str());
        admit(start, chunk, frame);
        m_nextPos = start + chunk;
    }

    bool continuous(std::int64_t from, std::int64_t to) const
    {
        const double full = std::ldexp(1.0, m_bits - 1);
        const bool step0 = 0.4 * full > std::abs(sample(to) - sample(from));
        const bool step1 = m_channels < 2 || 0.4 * full > std::abs(sample(to + m_bits / 8) - sample(from + m_bits / 8));
        return step0 && step1;
    }

    // The end of the last chunk kept that ends at or before offset; 0 when none.
    std::int64_t keptUpTo(std::int64_t offset) const
    {
        std::int64_t end = 0;
        for (const Sample& kept : m_found.chunks) {
            const auto keptEnd = static_cast<std::int64_t>(kept.offset + kept.size);
            if (keptEnd <= offset) end = std::max(end, keptEnd);
        }
        return end;
    }

    // Without "pcmcut", a chunk whose waveform runs back, frame by frame, to
    // less than a chunk (at most 1024 frames) after the end of one kept
    // before starts there.
    std::int64_t waveformStart(std::int64_t start, std::int64_t frame) const
    {
        if (m_cut != 0) return start;
        const std::int64_t keptEnd = keptUpTo(start);
        if (keptEnd <= 0 || start <= keptEnd || start - keptEnd >= std::min<std::int64_t>(m_perChunk, 1024) * frame)
            return start;
        for (std::int64_t at = start; at - frame >= keptEnd; at -= frame)
            if (!continuous(at - frame, at)) return start;
        return keptEnd;
    }

    // A chunk starting inside one kept before is left out; one running into
    // a kept chunk is cut to the whole frames before it.
    void admit(std::int64_t start, std::int64_t chunk, std::int64_t frame)
    {
        std::int64_t free = chunk;
        for (const Sample& kept : m_found.chunks) {
            const auto keptStart = static_cast<std::int64_t>(kept.offset);
            if (start >= keptStart && start < keptStart + static_cast<std::int64_t>(kept.size)) return;
            if (keptStart > start) free = std::min(free, keptStart - start);
        }
        free -= free % frame;
        if (free > 0)
            m_found.chunks.push_back(audioSample(static_cast<std::uint64_t>(start), static_cast<std::uint32_t>(free)));
    }

    const Bytes& m_bytes;
    int m_bits;
    int m_channels;
    bool m_little;
    std::int64_t m_perChunk;
    std::int32_t m_cut;
    std::int32_t m_last0 = 0;
    std::int32_t m_last1 = 0;
    std::int64_t m_nextPos = 0;
    Found m_found;
};

struct Case {
    std::string name;
    Bytes bytes;
    int bits;
    int channels;
    bool littleEndian;
    std::uint32_t perChunk;
    std::int32_t cut = 0;
};

// How the positions reach the analyser: one by one with no promise, or with
// the scan loop's promise that no other analyser wants a position before
// the next candidate of another (so it walks on by itself up to there).
enum class Offering { OneByOne, PromisedToTheEnd, PromisedUpToOthers };

Found analyserFinds(const Case& c, Offering offering)
{
    PcmRig rig(c.bytes, c.bits, c.channels, c.littleEndian ? "sowt" : "twos");
    RefFile reference(writeReference(rig.dir, c.perChunk), false);
    rig.movie.refFile = &reference;
    rig.info.settings.pcmcut = c.cut;
    LogCapture log(Logger::INFO);
    switch (offering) {
    case Offering::OneByOne: offerEveryPosition(rig.analyser, rig.input); break;
    case Offering::PromisedToTheEnd: offerWithPromises(rig.analyser, rig.input, 0); break;
    case Offering::PromisedUpToOthers: offerWithPromises(rig.analyser, rig.input, 997); break;
    }
    // The lines too: each chunk's sample values show nowhere else.
    return {rig.audio(), log.linesStartingWith("[INFO] PCM   at ")};
}

void expectPlainResult(const Case& c)
{
    const Found plain =
        PlainPcmWalk(c.bytes, c.bits, c.channels, c.littleEndian, c.perChunk, c.cut).scan();
    for (Offering offering : {Offering::OneByOne, Offering::PromisedToTheEnd, Offering::PromisedUpToOthers}) {
        const Found found = analyserFinds(c, offering);
        EXPECT_EQ(found.chunks, plain.chunks) << c.name << ", offering " << static_cast<int>(offering);
        EXPECT_EQ(found.lines, plain.lines) << c.name << ", offering " << static_cast<int>(offering);
    }
}

// A slow wave of the given share of full scale, on both channels.
Bytes wave(std::int64_t count, const Case& c, double level, std::int64_t phase = 0)
{
    const double full = std::ldexp(1.0, c.bits - 1);
    auto ch0 = [&](std::int64_t k) { return static_cast<std::int32_t>(level * full * std::sin((k + phase) / 40.0)); };
    auto ch1 = [&](std::int64_t k) { return static_cast<std::int32_t>(level * full * std::cos((k + phase) / 55.0)); };
    return frames(count, c.channels, c.bits, c.littleEndian, ch0, ch1);
}

Bytes held(std::int64_t count, const Case& c, std::int32_t value)
{
    auto same = [&](std::int64_t) { return value; };
    return frames(count, c.channels, c.bits, c.littleEndian, same, same);
}

Bytes noise(std::size_t count, std::mt19937& generator)
{
    Bytes bytes(count);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

} // namespace

// Long runs of many chunks, quiet and loud, ending at a break or at the end
// of the input at every block phase, in every layout the walk reads.
TEST(PcmWalkShortcuts, LongRunsGiveThePlainResult)
{
    std::mt19937 generator(5);
    const Case layouts[] = {
        {"16-bit stereo", {}, 16, 2, true, 300},
        {"16-bit mono big-endian", {}, 16, 1, false, 450},
        {"24-bit stereo", {}, 24, 2, true, 256},
        {"24-bit 3 channels big-endian", {}, 24, 3, false, 200},
    };
    for (const Case& layout : layouts) {
        for (std::int32_t cut : {0, 7, -3}) {
            for (double level : {0.15, 0.48}) {
                for (std::int64_t tail : {0, 1, 13, 29}) {
                    Case c = layout;
                    c.cut = cut;
                    c.name = layout.name + ", pcmcut " + std::to_string(cut) + ", level " + std::to_string(level)
                             + ", tail " + std::to_string(tail);
                    // A break inside, then a run to the end of the input.
                    c.bytes = noise(37, generator) + wave(9000, c, level) + noise(301, generator)
                              + wave(6 * layout.perChunk + tail, c, level, 777);
                    expectPlainResult(c);
                }
            }
        }
    }
}

// A value held from a chunk boundary on, equal to the last frame of the run
// before: a walk from there counts one repeat more than the walk that
// learnt the run, which must break it at the 1000th.
TEST(PcmWalkShortcuts, RepeatsCountedFromAChunkBoundary)
{
    for (int channels : {1, 2}) {
        for (std::int64_t length : {997, 998, 999, 1000, 1001, 2500}) {
            Case c{"", {}, 16, channels, true, 400};
            c.name = std::to_string(channels) + " channels, held " + std::to_string(length);
            const std::int32_t value = 1234;
            c.bytes = wave(400, c, 0.1) + held(length, c, value) + wave(700, c, 0.1, 55) + held(3, c, value)
                      + frames(20, channels, 16, true, [](std::int64_t k) { return k % 2 ? 30000 : -30000; },
                          [](std::int64_t k) { return k % 2 ? -30000 : 30000; });
            expectPlainResult(c);
        }
    }
}

// Waveform pieces, held values, noise bursts and stray bytes that move the
// frame phase, at random: the plain rule's result every time.
TEST(PcmWalkShortcuts, RandomSignalsGiveThePlainResult)
{
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937 generator(seed);
        auto pick = [&](std::int64_t low, std::int64_t high) {
            return std::uniform_int_distribution<std::int64_t>(low, high)(generator);
        };
        Case c{"seed " + std::to_string(seed), {}, pick(0, 2) ? 16 : 24, static_cast<int>(pick(1, 3)),
            pick(0, 1) == 1, static_cast<std::uint32_t>(pick(40, 700))};
        c.cut = static_cast<std::int32_t>(pick(-2, 4));
        const double full = std::ldexp(1.0, c.bits - 1);
        while (c.bytes.size() < 60000) {
            switch (pick(0, 4)) {
            case 0: c.bytes = c.bytes + wave(pick(50, 3000), c, 0.05 * static_cast<double>(pick(1, 10)), pick(0, 999)); break;
            case 1: c.bytes = c.bytes + held(pick(995, 1002), c, static_cast<std::int32_t>(pick(-100, 100))); break;
            case 2: c.bytes = c.bytes + noise(static_cast<std::size_t>(pick(1, 200)), generator); break;
            case 3: c.bytes = c.bytes + noise(static_cast<std::size_t>(pick(1, 3)), generator); break;
            default: c.bytes = c.bytes + held(pick(1, 30), c, static_cast<std::int32_t>(full / 2)); break;
            }
        }
        expectPlainResult(c);
    }
}

// Long stretches of noise, where walks end within a few frames and the next
// starts a few bytes on, between pieces of sound and values held at either
// end of the scale (where a step's window is cut off by the scale's ends).
TEST(PcmWalkShortcuts, NoiseBetweenSoundGivesThePlainResult)
{
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 generator(seed);
        auto pick = [&](std::int64_t low, std::int64_t high) {
            return std::uniform_int_distribution<std::int64_t>(low, high)(generator);
        };
        Case c{"seed " + std::to_string(seed), {}, seed % 3 ? 16 : 24, static_cast<int>(1 + seed % 3), seed % 2 == 0,
            static_cast<std::uint32_t>(pick(40, 300))};
        const auto full = static_cast<std::int32_t>(std::ldexp(1.0, c.bits - 1));
        while (c.bytes.size() < 80000) {
            c.bytes = c.bytes + noise(static_cast<std::size_t>(pick(2000, 9000)), generator);
            switch (pick(0, 2)) {
            case 0: c.bytes = c.bytes + wave(pick(100, 900), c, 0.3, pick(0, 999)); break;
            case 1: c.bytes = c.bytes + held(pick(1, 40), c, full - 1); break;
            default: c.bytes = c.bytes + held(pick(1, 40), c, -full); break;
            }
        }
        expectPlainResult(c);
    }
}

// The search for the next walk worth starting finds the first position whose
// frame lies within a step of the last one on both channels it reads, for
// last values anywhere on the scale, in every sample form.
TEST(PcmWalkShortcuts, FittingSearchFindsTheFirstFittingPosition)
{
    using namespace pcmwalk;
    std::mt19937 generator(11);
    const Bytes bytes = noise(3000, generator);
    const auto search = [&]<int Bits, bool Little, bool Stereo>(std::int32_t last0, std::int32_t last1,
                            std::int32_t maxStep, std::uint32_t from) {
        const std::uint32_t positions = static_cast<std::uint32_t>(bytes.size()) - from - 2 * (Bits / 8) + 1;
        const StepWindow<Bits> channel0(last0, maxStep);
        const StepWindow<Bits> channel1(last1, maxStep);
        const std::uint32_t found =
            firstFittingPosition<Bits, Little, Stereo>(bytes.data() + from, positions, channel0, channel1);
        std::uint32_t expected = positions;
        for (std::uint32_t j = 0; j < positions && expected == positions; ++j) {
            const bool fits0 = std::abs(sampleAt<Bits, Little>(bytes.data() + from + j) - last0) <= maxStep;
            const bool fits1 =
                !Stereo || std::abs(sampleAt<Bits, Little>(bytes.data() + from + j + Bits / 8) - last1) <= maxStep;
            if (fits0 && fits1) expected = j;
        }
        EXPECT_EQ(found, expected) << Bits << " bits, little " << Little << ", stereo " << Stereo << ", last " << last0
                                   << " " << last1 << ", step " << maxStep << ", from " << from;
    };
    for (const std::int32_t maxStep : {0, 1, 200, 13107}) {
        for (const std::int32_t last : {-32768, -32767, -19661, 0, 13107, 32766, 32767}) {
            for (const std::uint32_t from : {0u, 1u, 7u, 1000u}) {
                search.operator()<16, true, false>(last, 0, maxStep, from);
                search.operator()<16, false, false>(last, 0, maxStep, from);
                search.operator()<16, true, true>(last, -last - 1, maxStep, from);
                search.operator()<16, false, true>(last, last, maxStep, from);
            }
        }
    }
    for (const std::int32_t maxStep : {0, 3000, 3355443}) {
        for (const std::int32_t last : {-8388608, -8388607, 0, 5000000, 8388607}) {
            search.operator()<24, true, true>(last, -last - 1, maxStep, 3);
            search.operator()<24, false, false>(last, 0, maxStep, 5);
        }
    }
}

// Positions passed over were judged with the audio parameters of then: once
// those change, the probe accepts again from where the last walk stopped.
TEST(PcmWalkShortcuts, ChangedAudioParametersEndThePassingOver)
{
    // Bytes 0x7F and 0x80 only: read at any position, far from a waveform resting at 0.
    const Bytes bytes = frames(3000, 2, 16, true, [](std::int64_t k) { return k % 2 ? 0x7F7F : -0x7F80; },
        [](std::int64_t) { return 0x7F7F; });
    struct Change {
        const char* name;
        void (*apply)(AudioParams&);
    };
    const Change changes[] = {
        {"codec", [](AudioParams& audio) { audio.codec = "twos"; }},
        {"sample size", [](AudioParams& audio) { audio.sampleSize = 24; }},
        {"channels", [](AudioParams& audio) { audio.channels = 1; }},
    };
    for (const Change& change : changes) {
        PcmRig rig(bytes, 16, 2);
        rig.analyser.analyse(0, rig.input);
        ASSERT_EQ(rig.analyser.nextPos(), 0) << change.name;
        const std::uint8_t* window = rig.input.get(0, 64);
        EXPECT_FALSE(rig.analyser.probe(1, window + 1, 63)) << change.name;
        EXPECT_EQ(rig.analyser.nextCandidate(1, window + 1, 50, 63), 50u) << change.name;
        change.apply(rig.movie.audio);
        EXPECT_TRUE(rig.analyser.probe(1, window + 1, 63)) << change.name;
        EXPECT_EQ(rig.analyser.nextCandidate(1, window + 1, 50, 63), 0u) << change.name;
    }
}
