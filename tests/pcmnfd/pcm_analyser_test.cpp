// PCM chunks found by the continuity of the waveform: sample reading, the
// step and repeat limits, chunk cutting with and without a reference, byte
// order, and layouts and inputs that must find nothing.

#include "analysers/audio/pcm/PCMAnalyser.h"
#include "analysers/ScanInfo.h"
#include "core/scan_block.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "movie/crafted_movie.h"
#include "pcm_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace pcmtest;

namespace {

// Values within 20 percent of 16-bit full scale: any two differ by less than
// the 40 percent that breaks continuity.
std::int32_t wave0(std::int64_t k)
{
    return static_cast<std::int32_t>(6000 * std::sin(static_cast<double>(k) / 10));
}
std::int32_t wave1(std::int64_t k)
{
    return static_cast<std::int32_t>(5000 * std::cos(static_cast<double>(k) / 7));
}

// A frame far from the waveform, then frames that jump from one end of the
// scale to the other.
Bytes breakAndNoise(int channels, int bits, bool littleEndian)
{
    const std::int32_t high = (1 << (bits - 1)) - 100;
    return frames(50, channels, bits, littleEndian, [&](std::int64_t k) { return k % 2 ? -high : high; },
        [&](std::int64_t k) { return k % 2 ? high : -high; });
}

} // namespace

TEST(PcmReadSample, SignedValuesInBothByteOrders)
{
    struct Case {
        Bytes bytes;
        std::int32_t bits;
        bool littleEndian;
        std::int32_t expected;
    };
    const Case cases[] = {
        {{0x34, 0x12}, 16, true, 0x1234},
        {{0x12, 0x34}, 16, false, 0x1234},
        {{0xFF, 0xFF}, 16, true, -1},
        {{0x00, 0x80}, 16, true, -32768},
        {{0x80, 0x00}, 16, false, -32768},
        {{0x56, 0x34, 0x12}, 24, true, 0x123456},
        {{0x12, 0x34, 0x56}, 24, false, 0x123456},
        {{0x00, 0x00, 0x80}, 24, true, -8388608},
        {{0xFF, 0xFF, 0xFF}, 24, false, -1},
        {{0x12, 0x34}, 8, true, 0},
        {{0x12, 0x34, 0x56, 0x78}, 32, true, 0},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.bytes;
        const ScanBlock block(bytes.data(), static_cast<std::uint32_t>(bytes.size()), false);
        EXPECT_EQ(PCMAnalyser::readSample(block, 0, c.bits, c.littleEndian), c.expected)
            << c.bits << " bits, little-endian " << c.littleEndian;
    }
}

TEST(PcmReadSample, NeverReadsPastTheBlock)
{
    Bytes bytes = {0x11, 0x22, 0x33, 0x44};
    const ScanBlock block(bytes.data(), 4, false);
    EXPECT_EQ(PCMAnalyser::readSample(block, 2, 16, true), 0x4433);
    EXPECT_EQ(PCMAnalyser::readSample(block, 3, 16, true), 0);
    EXPECT_EQ(PCMAnalyser::readSample(block, 2, 24, true), 0);
    EXPECT_EQ(PCMAnalyser::readSample(block, 0xFFFFFFFFu, 16, true), 0);
}

// What a chunk is made of, from the reference's chunks (the last one, cut
// short, aside): whole units of the size that divides them, half of it
// with several chunks; chunks that share no such size are runs from the
// shortest to the longest of them.
TEST(PcmLayout, ChunkUnitsOfTheReference)
{
    struct Case {
        std::vector<std::uint32_t> chunks;
        std::int64_t unit;
        bool wholeUnits;
        std::int64_t longest;
    };
    const Case cases[] = {
        {{2048, 2048, 1024, 2048, 4160}, 512, true, 4096},
        {{1600, 1600, 1600, 4800}, 800, true, 4800},
        {{1920}, 1920, true, 1920},
        {{1601, 1602, 1601, 1602, 1602}, 1601, false, 1602},
        {{1471, 1472, 1471, 1000}, 1471, false, 1472},
    };
    for (const Case& c : cases) {
        QTTrack track{};
        std::vector<QTStscEntry> entries;
        std::vector<std::uint64_t> offsets;
        for (std::uint32_t frames : c.chunks) {
            entries.push_back({static_cast<std::uint32_t>(entries.size() + 1), frames, 1});
            offsets.push_back(100 + offsets.size());
        }
        track.stsc = entries.data();
        track.stscCount = static_cast<std::uint32_t>(entries.size());
        track.stco = offsets.data();
        track.stcoCount = static_cast<std::uint32_t>(offsets.size());
        const PCMAnalyser::Layout layout = PCMAnalyser::layoutFor(16, 2, "sowt", &track);
        EXPECT_EQ(layout.chunkUnitFrames, c.unit) << c.chunks.front() << " first";
        EXPECT_EQ(layout.chunksOfWholeUnits, c.wholeUnits) << c.chunks.front() << " first";
        EXPECT_EQ(layout.maxChunkFrames, c.longest) << c.chunks.front() << " first";
    }
}

// Decisions on byte order and chunk length: 'sowt' and 'twos' name their
// order; other codecs take the reference's; a reference track without a
// first chunk counts as none.
TEST(PcmLayout, ByteOrderAndChunkLength)
{
    struct Case {
        const char* codec;
        bool hasTrack;
        std::uint16_t endian;
        std::uint32_t samplesPerChunk;
        bool littleEndian;
        std::int64_t expectedPerChunk;
    };
    const Case cases[] = {
        {"sowt", true, 0, 1920, true, 1920},
        {"twos", true, 1, 1920, false, 1920},
        {"in24", true, 0, 1920, false, 1920},
        {"in24", true, 1, 1920, true, 1920},
        {"lpcm", true, 1, 4000, true, 4000},
        {"in24", true, 0, 0, true, 5000},
        {"in24", false, 0, 0, true, 5000},
        {"twos", false, 0, 0, false, 5000},
    };
    for (const Case& c : cases) {
        QTTrack track{};
        QTStscEntry entry{1, c.samplesPerChunk, 1};
        std::uint64_t chunkOffset = 100;
        track.endian = c.endian;
        track.stsc = &entry;
        track.stscCount = c.samplesPerChunk ? 1 : 0;
        track.stco = &chunkOffset;
        track.stcoCount = 1;
        const PCMAnalyser::Layout layout = PCMAnalyser::layoutFor(16, 2, c.codec, c.hasTrack ? &track : nullptr);
        EXPECT_EQ(layout.littleEndian, c.littleEndian) << c.codec << " endian " << c.endian;
        EXPECT_EQ(layout.samplesPerChunk, c.expectedPerChunk) << c.codec << " per chunk " << c.samplesPerChunk;
        EXPECT_EQ(layout.frame, 4u);
    }
}

// 5000 continuous frames, then a break, with 2000 frames per reference
// chunk: chunks at o and o + 8000; the last 1000 frames make none.
TEST(PcmAnalyser, CutsReferenceSizedChunksFromOneRun)
{
    const std::int64_t o = 300;
    const Bytes bytes = Bytes(o, 0x5A) + frames(5000, 2, 16, true, wave0, wave1) + breakAndNoise(2, 16, true);
    PcmRig rig(bytes, 16, 2);
    RefFile reference(writeReference(rig.dir, 2000), false);
    ASSERT_TRUE(reference.isOpen());
    rig.movie.refFile = &reference;
    LogCapture log(Logger::INFO);

    for (std::int64_t at : {o, o + 8000, o + 16000}) {
        ASSERT_TRUE(rig.analyser.probe(at, nullptr, 1));
        EXPECT_FALSE(rig.analyser.analyse(at, rig.input));
    }
    EXPECT_EQ(rig.audio(), (std::vector<Sample>{audioSample(o, 8000), audioSample(o + 8000, 8000)}));
    EXPECT_EQ(rig.analyser.nextPos(), o + 20000);
    EXPECT_FALSE(rig.analyser.probe(o + 19999, nullptr, 1));
    // The chunk's first and last sample values: only its log line tells them.
    const auto lines = log.linesStartingWith("[INFO] PCM   at ");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[INFO] PCM   at         300  size=      8000  startvalue=0  stopvalue=", 0), 0u);
}

// Chunks of 1601 and 1602 frames (48 kHz beside 29.97 pictures a second)
// share no unit: a run as long as one of them is a chunk of its own
// length, and a shorter run, as walks through pictures find, is none.
TEST(PcmAnalyser, ChunksOfLengthsWithoutACommonUnit)
{
    const auto run = [](std::int64_t count) {
        return frames(count, 2, 16, true, wave0, wave1) + breakAndNoise(2, 16, true);
    };
    PcmRig rig(run(1602) + run(1601) + run(1200), 16, 2);
    RefFile reference(writeReference(rig.dir, std::vector<std::uint32_t>{1601, 1602, 1601, 1602, 1602}), false);
    ASSERT_TRUE(reference.isOpen());
    rig.movie.refFile = &reference;
    offerEveryPosition(rig.analyser, rig.input);
    EXPECT_EQ(rig.audio(), (std::vector<Sample>{audioSample(0, 1602 * 4), audioSample(1652 * 4, 1601 * 4)}));
}

// A long run of one byte value short of empty space, with the long run of
// another value right behind it (erased flash of mixed values), goes over
// as one chunk of whole frames; the walks resume behind it.
TEST(PcmAnalyser, LongRunsOfOneValueAreOneChunk)
{
    const std::int64_t zeros = 100 << 10;
    const std::int64_t erased = 80 << 10;
    const Bytes bytes = Bytes(zeros, 0x00) + Bytes(erased, 0xFF) + frames(2000, 2, 16, true, wave0, wave1)
        + breakAndNoise(2, 16, true);
    PcmRig rig(bytes, 16, 2);
    RefFile reference(writeReference(rig.dir, 2000), false);
    rig.movie.refFile = &reference;
    offerEveryPosition(rig.analyser, rig.input);
    EXPECT_EQ(rig.audio(), (std::vector<Sample>{audioSample(0, zeros + erased), audioSample(zeros + erased, 8000)}));
}

TEST(PcmAnalyser, PcmcutMovesTheChunkStart)
{
    const Bytes bytes = frames(5000, 2, 16, true, wave0, wave1) + breakAndNoise(2, 16, true);
    PcmRig rig(bytes, 16, 2);
    RefFile reference(writeReference(rig.dir, 2000), false);
    rig.movie.refFile = &reference;
    rig.info.settings.pcmcut = 10;
    rig.analyser.analyse(0, rig.input);
    EXPECT_EQ(rig.audio(), (std::vector<Sample>{audioSample(40, 8000)}));
    EXPECT_EQ(rig.analyser.nextPos(), 8040);
}

// A chunk that "pcmcut" would put before the input or past its end is refused.
TEST(PcmAnalyser, RefusesChunksOutsideTheInput)
{
    const Bytes bytes = frames(6000, 2, 16, true, wave0, wave1) + breakAndNoise(2, 16, true);
    for (std::int32_t cut : {-100, 2000, 0x7FFFFFFF}) {
        PcmRig rig(bytes, 16, 2);
        rig.info.settings.pcmcut = cut;
        rig.analyser.analyse(0, rig.input);
        EXPECT_TRUE(rig.audio().empty()) << "pcmcut " << cut;
    }
}

// Without a reference audio track: chunks of 5000 frames, little-endian.
TEST(PcmAnalyser, DefaultsWithoutReference)
{
    const Bytes bytes = frames(11000, 2, 16, true, wave0, wave1) + breakAndNoise(2, 16, true);
    PcmRig rig(bytes, 16, 2, "");
    offerEveryPosition(rig.analyser, rig.input);
    EXPECT_EQ(rig.audio(), (std::vector<Sample>{audioSample(0, 20000), audioSample(20000, 20000)}));
    EXPECT_EQ(rig.movie.audio.codec, "sowt");
}

// Steps just below 40 percent of full scale keep the run, steps at it break
// it, on either channel; 1020 frames fill whole walk blocks.
TEST(PcmAnalyser, StepLimitOnBothChannels)
{
    struct Case {
        std::int32_t bits;
        std::int32_t step;
        int channel;
        bool continuous;
    };
    const Case cases[] = {
        {16, 13107, 0, true}, {16, 13108, 0, false}, {16, 13107, 1, true}, {16, 13108, 1, false},
        {24, 3355443, 0, true}, {24, 3355444, 0, false}, {24, 3355443, 1, true}, {24, 3355444, 1, false},
    };
    for (const Case& c : cases) {
        auto stepping = [&](std::int64_t k) { return k % 2 ? c.step : 0; };
        auto quiet = [](std::int64_t k) { return static_cast<std::int32_t>(k % 2); };
        const Bytes bytes = c.channel == 0 ? frames(1020, 2, c.bits, true, stepping, quiet)
                                           : frames(1020, 2, c.bits, true, quiet, stepping);
        PcmRig rig(bytes, c.bits, 2);
        rig.analyser.analyse(0, rig.input);
        const std::int64_t frame = c.bits / 8 * 2;
        EXPECT_EQ(rig.analyser.nextPos(), c.continuous ? 1020 * frame : frame)
            << c.bits << " bits, step " << c.step << " on channel " << c.channel;
    }
}

// The 1000th frame in a row repeating channel 0 breaks the run; 999 do not.
TEST(PcmAnalyser, HeldValueBreaksAtTheThousandthRepeat)
{
    for (std::int64_t held : {1000, 1001}) {
        auto value = [&](std::int64_t k) { return k < held ? 100 : static_cast<std::int32_t>(101 - (k - held) % 2); };
        PcmRig rig(frames(3000, 1, 16, true, value, value), 16, 1);
        rig.analyser.analyse(0, rig.input);
        EXPECT_EQ(rig.analyser.nextPos(), held == 1001 ? 2000 : 6000) << "value held for " << held << " frames";
    }
}

// Frames that do not divide the walk block, and frames larger than it.
TEST(PcmAnalyser, FindsChunksOfWideFrames)
{
    for (int channels : {3, 13, 45}) {
        const Bytes bytes = frames(5000, channels, 24, true, [](std::int64_t k) { return wave0(k) * 256; },
                                [](std::int64_t k) { return wave1(k) * 256; })
                            + breakAndNoise(channels, 24, true);
        PcmRig rig(bytes, 24, channels);
        rig.analyser.analyse(0, rig.input);
        const auto size = static_cast<std::uint32_t>(5000 * 3 * channels);
        EXPECT_EQ(rig.audio(), (std::vector<Sample>{audioSample(0, size)})) << channels << " channels";
    }
}

// Layouts the walk cannot follow find nothing, change nothing and end.
TEST(PcmAnalyser, UnsupportedLayoutsFindNothing)
{
    const Bytes bytes = frames(12000, 2, 16, true, wave0, wave1);
    const std::pair<std::int32_t, std::int32_t> layouts[] = {{8, 2}, {32, 2}, {0, 2}, {16, 0}, {24, -1}, {16, 70000}};
    for (const auto& [bits, channels] : layouts) {
        PcmRig rig(bytes, bits, channels, "");
        EXPECT_FALSE(rig.analyser.analyse(0, rig.input));
        EXPECT_TRUE(rig.audio().empty()) << bits << " bits, " << channels << " channels";
        EXPECT_EQ(rig.analyser.nextPos(), 0);
        EXPECT_EQ(rig.movie.audio.codec, "");
    }
}

// 'sowt' is read little-endian although the reference states no byte order;
// the same bytes read big-endian are no waveform where the samples start.
TEST(PcmAnalyser, CodecDecidesTheByteOrder)
{
    const Bytes bytes = frames(2500, 1, 16, true, wave0, wave0) + breakAndNoise(1, 16, true);
    for (const char* codec : {"sowt", "twos"}) {
        PcmRig rig(bytes, 16, 1, codec);
        RefFile reference(writeReference(rig.dir, 2000), false);
        rig.movie.refFile = &reference;
        rig.analyser.analyse(0, rig.input);
        const std::vector<Sample> expected =
            std::string(codec) == "sowt" ? std::vector<Sample>{audioSample(0, 4000)} : std::vector<Sample>{};
        EXPECT_EQ(rig.audio(), expected) << codec;
    }
}

TEST(PcmAnalyser, WhiteNoiseYieldsNoChunk)
{
    std::mt19937 generator(11);
    Bytes noise(1 << 20);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(generator());
    const std::tuple<std::int32_t, std::int32_t, const char*> layouts[] = {
        {16, 2, "sowt"}, {16, 2, "twos"}, {16, 1, "sowt"}, {24, 2, "in24"}};
    for (const auto& [bits, channels, codec] : layouts) {
        PcmRig rig(noise, bits, channels, codec);
        offerEveryPosition(rig.analyser, rig.input);
        EXPECT_TRUE(rig.audio().empty()) << bits << " bits, " << channels << " channels, " << codec;
    }
}
