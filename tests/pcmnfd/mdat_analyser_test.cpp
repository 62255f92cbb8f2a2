// New-clip detection: which bytes are sightings, when sightings start a new
// clip, and what a new clip does to the output movie and the scan state.

#include "analysers/atoms/MDATAnalyser.h"
#include "analysers/ScanInfo.h"
#include "movie/OutputMovie.h"
#include "pcm_fixtures.h"
#include "support/decoder_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace pcmtest;

namespace {

// An analyser over a scratch input, with samples added by hand between sightings.
struct NfdRig {
    NfdRig()
        : path(dir.write("input.bin", withNames()))
        , input(path, 1 << 20)
    {
        movie.inputName = path;
        // Clips are written only with codecs to describe their tracks; a
        // code that needs no decoder configuration, so that ffprobe reads
        // the written clips.
        movie.video.codec = "jpeg";
        // Nothing in the bytes tells a picture's size.
        movie.video.width = 320;
        movie.video.height = 240;
        movie.video.timescale = 600;
        movie.video.frameDuration = 20;
        movie.audio.codec = "sowt";
        info.settings.nfd = true;
        info.state.offset = 777;
        info.settings.maxOffset = 999999;
        info.settings.pcmcut = 3;
        info.state.lastVideoEnd = 10;
        info.state.gapEnd = 11;
        info.state.frameStart = 12;
        info.state.frameEnd = 13;
        EXPECT_TRUE(analyser.isActive());
    }

    // A sample table's name every 8 bytes from 2000 on: what the analyser sights there.
    static Bytes withNames()
    {
        Bytes bytes(4000, 0x11);
        for (std::size_t at = 2000; at + 4 <= bytes.size(); at += 8) std::memcpy(bytes.data() + at, "stsz", 4);
        return bytes;
    }

    // Each sample at bytes of its own, as a scan finds them.
    void addSamples(int count)
    {
        for (int i = 0; i < count; ++i, nextSample += 10) movie.add_video_samples(input, nextSample, 10, 0);
    }
    void sight(int times)
    {
        for (int i = 0; i < times; ++i) EXPECT_FALSE(analyser.analyse(2000 + 8 * i, input));
    }

    ScratchDirectory dir;
    std::string path;
    ScanBuffer input;
    OutputMovie movie;
    ScanInfo info;
    MDATAnalyser analyser{&movie, info.view()};
    std::uint64_t nextSample = 100;
};

} // namespace

TEST(MdatProbe, SightsTheWatchedNamesAndTheIndexOnly)
{
    ScanInfo info;
    MDATAnalyser analyser(nullptr, info.view());
    struct Case {
        const char* bytes;
        std::uint32_t available;
        bool sighted;
    };
    const Case cases[] = {
        {"mdat", 4, true}, {"ftyp", 4, true}, {"ctts", 4, true}, {"stsc", 4, true}, {"stco", 4, true},
        // An index is sighted too: it ends a recording, and counts no sighting.
        {"stsz", 4, true}, {"moov", 4, true}, {"co64", 4, false}, {"MDAT", 4, false}, {"mdaT", 4, false},
        {"mdat", 3, false},
    };
    // One byte in, so the names stand at an odd address.
    for (const Case& c : cases) {
        std::uint8_t buffer[8] = {};
        std::memcpy(buffer + 1, c.bytes, 4);
        EXPECT_EQ(analyser.probe(0, buffer + 1, c.available), c.sighted) << c.bytes << " with " << c.available;
    }
    const std::uint8_t mdat[] = {'m', 'd', 'a', 't'};
    EXPECT_TRUE(matchFourcc(mdat, "mdat"));
    EXPECT_FALSE(matchFourcc(mdat, "mdas"));
}

// The candidate search agrees with the probe wherever runs of one byte value
// stand before a name: a run of a name's first letter may end in the name. A
// run of 256 bytes or more is a candidate itself, at its start: it may be
// empty space, which ends a recording.
TEST(MdatCandidates, NamesAfterRunsOfOneByteValue)
{
    struct Case {
        const char* what;
        std::uint8_t fill;
        std::uint32_t runLength;
        const char* name;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"zeros then mdat", 0x00, 255, "mdat", 255},
        {"ones then stsz", 0xFF, 200, "stsz", 200},
        {"m run then mdat", 'm', 254, "mdat", 254},
        {"s run then stco", 's', 100, "stco", 100},
        {"zeros and no name", 0x00, 100, nullptr, 104},
        {"long zeros then mdat", 0x00, 100000, "mdat", 0},
        {"long m run then mdat", 'm', 256, "mdat", 0},
    };
    for (const Case& c : cases) {
        ScanInfo info;
        MDATAnalyser analyser(nullptr, info.view());
        Bytes bytes(c.runLength + 8, c.fill);
        if (c.name) std::memcpy(bytes.data() + c.runLength, c.name, 4);
        const auto size = static_cast<std::uint32_t>(bytes.size());
        const std::uint32_t count = size - 4;
        EXPECT_EQ(analyser.nextCandidate(0, bytes.data(), count, size), c.expected) << c.what;
    }
}

// A run amid bytes that change at every position, asked for as the scan
// asks: from where it stands up to its reach, again after other analysers
// ran, and from nearer the run. A run of 256 bytes is a candidate at its
// start whatever was asked before; a shorter one only where the readable
// bytes end inside it (what follows is not known yet).
TEST(MdatCandidates, RunsAmidNoiseWhereverTheScanAsks)
{
    struct Ask {
        std::uint32_t offset;
        std::uint32_t count;
        std::uint32_t expected;
    };
    struct Case {
        const char* what;
        std::uint32_t runAt;
        std::uint32_t runLength;
        std::vector<Ask> asks;
    };
    constexpr std::uint32_t size = 20000;
    const Case cases[] = {
        {"a long run", 5000, 256, {{0, 4000, 4000}, {0, 19000, 5000}, {0, 19000, 5000}, {4999, 14001, 1}, {5000, 100, 0}}},
        {"a long run right after the stretch asked", 5119, 300, {{0, 5119, 5119}, {1, 5200, 5118}}},
        {"a run one byte short", 5000, 255, {{0, 19000, 19000}, {4000, 15000, 15000}, {5000, 14000, 14000}}},
        {"a half run cut by the readable end", size - 200, 200, {{0, 19900, size - 200}, {19850, 100, 0}}},
    };
    for (const Case& c : cases) {
        ScanInfo info;
        MDATAnalyser analyser(nullptr, info.view());
        Bytes bytes(size);
        for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(0x80 | (i * 37 % 127));
        std::fill_n(bytes.begin() + c.runAt, c.runLength, std::uint8_t {0x00});
        for (const Ask& ask : c.asks) {
            EXPECT_EQ(analyser.nextCandidate(ask.offset, bytes.data() + ask.offset, ask.count, size - ask.offset),
                ask.expected)
                << c.what << ": from " << ask.offset << " for " << ask.count;
        }
    }
}

TEST(MdatAnalyser, ActiveOnlyWithNewClipDetection)
{
    ScanInfo info;
    MDATAnalyser analyser(nullptr, info.view());
    EXPECT_FALSE(analyser.isActive());
    info.settings.nfd = true;
    EXPECT_TRUE(analyser.isActive());
    EXPECT_EQ(analyser.name(), "MDATAnalyser");
}

// Fewer than 30 samples never start a clip; from 30 on, the sighting that
// sees the count changed counts 0 and five more are needed.
TEST(MdatAnalyser, FifthQuietSightingWithThirtySamplesStartsAClip)
{
    NfdRig rig;
    LogCapture log(Logger::INFO);
    rig.addSamples(29);
    rig.sight(20);
    EXPECT_EQ(rig.movie.samples.size(), 29u);

    rig.addSamples(1);
    rig.sight(5);
    EXPECT_EQ(rig.movie.samples.size(), 30u);
    rig.sight(1);
    // Only the log tells the scan offset and count the clip was detected at.
    EXPECT_EQ(log.linesStartingWith("[INFO] nfd at "),
        (std::vector<std::string>{"[INFO] nfd at        2000 samples          30"}));
    EXPECT_EQ(log.linesStartingWith("[INFO] nfd reset "),
        (std::vector<std::string>{"[INFO] nfd reset           0"}));
    EXPECT_TRUE(rig.movie.samples.empty());
}

TEST(MdatAnalyser, ANewSampleRestartsTheCount)
{
    NfdRig rig;
    LogCapture log(Logger::INFO);
    rig.addSamples(40);
    rig.sight(5);
    rig.addSamples(1);
    rig.sight(5);
    EXPECT_EQ(rig.movie.samples.size(), 41u);
}

// A new clip writes the samples so far as one clip file, closes it, names
// the next one and clears the per-clip scan state, leaving the scan where it is.
TEST(MdatAnalyser, NewClipClosesTheClipAndClearsTheClipState)
{
    NfdRig rig;
    rig.movie.setOutputFile(rig.dir.file("out.mov"));
    LogCapture log(Logger::INFO);
    rig.addSamples(30);
    rig.sight(6);

    // The clip so far is a movie of its own: its index holds the 30 samples.
    EXPECT_EQ(packetCount(rig.dir.file("out.mov")), 30);
    EXPECT_EQ(rig.movie.outputName, rig.dir.file("out_1.mov"));
    EXPECT_EQ(rig.movie.clipCounter, 1);
    EXPECT_EQ(rig.info.state.lastVideoEnd, 0);
    EXPECT_EQ(rig.info.state.gapEnd, 0);
    EXPECT_EQ(rig.info.state.frameStart, 0);
    EXPECT_EQ(rig.info.state.frameEnd, 0);
    EXPECT_EQ(rig.info.state.offset, 777);
    EXPECT_EQ(rig.info.settings.maxOffset, 999999);
    EXPECT_EQ(rig.info.settings.pcmcut, 3);

    // The next clip needs five quiet sightings again, even when its list has
    // grown back to the old count by its first sighting.
    rig.addSamples(30);
    rig.sight(5);
    EXPECT_EQ(rig.movie.clipCounter, 1);
    rig.sight(1);
    EXPECT_EQ(rig.movie.clipCounter, 2);
}

// Asked directly while detection is off, it reports the sighting but starts no clip.
TEST(MdatAnalyser, InactiveDetectorStartsNoClip)
{
    NfdRig rig;
    rig.info.settings.nfd = false;
    EXPECT_FALSE(rig.analyser.isActive());
    LogCapture log(Logger::INFO);
    rig.addSamples(30);
    rig.sight(6);
    // The sighting reported: only the log shows it.
    EXPECT_EQ(log.linesStartingWith("[INFO] nfd at ").size(), 1u);
    EXPECT_EQ(rig.movie.clipCounter, 0);
    EXPECT_EQ(rig.movie.samples.size(), 30u);
    EXPECT_EQ(rig.info.state.frameStart, 12);
}
