// The AAC walk-ahead over camera-like recordings (access unit delimiter and
// slices per picture, AAC between the pictures) and H.265 ones: from the first run the scan
// takes, it foresees every audio gap before the following runs and hands out
// exactly ffprobe's packets for it, and nothing for bytes it did not walk.

#include "analysers/audio/aac/AacFrameWalker.h"
#include "analysers/framing/AVC1Layout.h"
#include "analysers/framing/HEVCLayout.h"
#include "analysers/audio/aac/AacWalkAhead.h"
#include "ffprobe_packets.h"
#include "movie/RefFile.h"
#include "support/fixture_path.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using fftest::Packet;

using testdata::fixture;

std::vector<std::uint8_t> readRange(const std::string& path, std::int64_t offset, std::int64_t size)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(offset);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.read(reinterpret_cast<char*>(bytes.data()), size);
    return bytes;
}

// One audio chunk between two runs of video units.
struct Gap {
    std::vector<Packet> frames;
    std::int64_t nextRun = 0;
};

struct Layout {
    std::int64_t firstRun = 0;
    std::vector<Gap> gaps;
};

// The recording's layout as ffprobe sees it: where runs start and the audio
// chunk that lies right before each run after the first.
Layout layoutOf(const std::string& recording)
{
    std::vector<Packet> packets = fftest::probePackets(recording, "v");
    const auto audio = fftest::probePackets(recording, "a");
    packets.insert(packets.end(), audio.begin(), audio.end());
    std::sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.pos < b.pos; });
    Layout layout;
    std::vector<Packet> frames;
    bool seenVideo = false;
    for (const Packet& packet : packets) {
        const bool isAudio = std::any_of(audio.begin(), audio.end(), [&](const Packet& a) { return a.pos == packet.pos; });
        if (isAudio) {
            if (seenVideo) frames.push_back(packet);
            continue;
        }
        if (!seenVideo) layout.firstRun = packet.pos;
        if (!frames.empty()) layout.gaps.push_back({frames, packet.pos});
        frames.clear();
        seenVideo = true;
    }
    return layout;
}

// Waits (bounded) until the scout has gone as far ahead as it may and every
// walk it foresaw is done.
void settle(AacWalkAhead& ahead, std::size_t runsWanted)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline
        && (ahead.foreseenRuns() < runsWanted || ahead.walksUnderWay() > 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The walk-ahead of the fixture's video, as its analyser starts it.
std::unique_ptr<AacWalkAhead> startFor(const std::string& name, const std::string& broken,
    const AacDecoder::Config& config)
{
    const bool hevc = name.starts_with("hevc/");
    return AacWalkAhead::startGaps(broken, std::filesystem::file_size(broken), config,
        hevc ? hevc::sliceLengthLimit(0) : avc1::defaultSliceLengthLimit,
        hevc ? AacWalkAhead::Video::H265 : AacWalkAhead::Video::H264);
}

class WalkAheadFixtures : public testing::TestWithParam<const char*> {};

TEST_P(WalkAheadFixtures, ForeseesEveryGapAndWalksItAsFfprobeCutsIt)
{
    const std::string name = GetParam();
    const std::string broken = fixture(name, "broken");
    const Layout layout = layoutOf(fixture(name, "rec"));
    const std::size_t gaps = std::min(layout.gaps.size(), AacWalkAhead::maxAhead);
    ASSERT_GT(gaps, 5u) << name;
    const RefFile ref(fixture(name, "ref"), false);
    const AacDecoder::Config config = AacDecoder::configOf(ref.audio);
    const auto ahead = startFor(name, broken, config);
    ASSERT_TRUE(ahead);

    ahead->tookRun(layout.firstRun);
    settle(*ahead, gaps);
    std::size_t walked = 0;
    for (std::size_t i = 0; i < gaps; ++i) {
        const Gap& gap = layout.gaps[i];
        const std::int64_t start = gap.frames.front().pos;
        const std::vector<std::uint8_t> bytes = readRange(broken, start, gap.nextRun - start);
        ahead->tookRun(gap.nextRun);
        ++walked;
        std::vector<std::int64_t> boundaries;
        ASSERT_TRUE(ahead->take(config, start, bytes, boundaries)) << name << " gap at " << start;
        std::vector<std::int64_t> expected;
        for (const Packet& frame : gap.frames) expected.push_back(frame.pos);
        expected.push_back(gap.nextRun);
        EXPECT_EQ(boundaries, expected) << name << " gap at " << start;
    }
    EXPECT_GT(walked, 5u) << name;
}

// What the scan reads is what counts: bytes other than those walked (a read
// error, a file changed since), another configuration or another start get
// nothing, and the scan walks for itself.
TEST_P(WalkAheadFixtures, HandsOutNothingButTheWalkOfTheScansOwnBytes)
{
    const std::string name = GetParam();
    const std::string broken = fixture(name, "broken");
    const Layout layout = layoutOf(fixture(name, "rec"));
    ASSERT_GT(layout.gaps.size(), 4u) << name;
    const RefFile ref(fixture(name, "ref"), false);
    const AacDecoder::Config config = AacDecoder::configOf(ref.audio);
    const auto ahead = startFor(name, broken, config);
    ASSERT_TRUE(ahead);
    ahead->tookRun(layout.firstRun);
    settle(*ahead, 4);

    AacDecoder::Config otherConfig = config;
    otherConfig.sampleRate /= 2;
    const auto bytesOf = [&](const Gap& gap) {
        return readRange(broken, gap.frames.front().pos, gap.nextRun - gap.frames.front().pos);
    };
    std::vector<std::int64_t> boundaries = {1, 2};
    std::vector<std::uint8_t> changed = bytesOf(layout.gaps[0]);
    changed[changed.size() / 2] ^= 0x40;
    ahead->tookRun(layout.gaps[0].nextRun);
    EXPECT_FALSE(ahead->take(config, layout.gaps[0].frames.front().pos, changed, boundaries));
    ahead->tookRun(layout.gaps[1].nextRun);
    EXPECT_FALSE(ahead->take(otherConfig, layout.gaps[1].frames.front().pos, bytesOf(layout.gaps[1]), boundaries));
    std::vector<std::uint8_t> shifted = bytesOf(layout.gaps[2]);
    shifted.erase(shifted.begin());
    ahead->tookRun(layout.gaps[2].nextRun);
    EXPECT_FALSE(ahead->take(config, layout.gaps[2].frames.front().pos + 1, shifted, boundaries));
    EXPECT_EQ(boundaries, (std::vector<std::int64_t> {1, 2}));
    // The walk-ahead goes on after refusing.
    ahead->tookRun(layout.gaps[3].nextRun);
    settle(*ahead, 0);
    EXPECT_TRUE(ahead->take(config, layout.gaps[3].frames.front().pos, bytesOf(layout.gaps[3]), boundaries));
}

INSTANTIATE_TEST_SUITE_P(Recordings, WalkAheadFixtures,
    testing::Values("analysers/data/camera_aac.mov", "timing/data/rate25.mov", "timing/data/rate2398.mov",
        "timing/data/rate5994.mov", "hevc/data/hevc_nobframes_aac.mov", "hevc/data/hevc_longgop_aac.mov"),
    ReadableParamName());

} // namespace
