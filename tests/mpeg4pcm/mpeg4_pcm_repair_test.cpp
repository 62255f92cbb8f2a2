// MPEG-4 Part 2 recordings with PCM beside the pictures, repaired with no
// option: each VOP ends where its last macroblock ends, so every picture and
// every PCM frame comes back byte for byte and nothing else is audio. Rows:
// ffmpeg's interleave (a PCM chunk after every picture or two) with I and P
// VOPs only, with B-VOPs, with video packets and with four motion vectors
// (tests/mpeg4pcm/data/make-fixtures.sh), and the older MPEG-4 fixtures.

#include "support/fixture_repair.h"

#include <gtest/gtest.h>

#include <string>

using namespace fixturerepair;

namespace {

const Oracle kEveryFrame{Decoding::SameFrames, Sound::FramesOfRecording, 100};
// With option "pcm" the PCM analyser walks the sound of the gaps itself.
const Oracle kPcmWalk{Decoding::SameFrames, Sound::FramesOfRecording, 80};
constexpr Broken kCut = Broken::RecordingWithoutIndex;

const RepairCase kRepairs[] = {
    {"simple_twos", "mpeg4pcm/data/simple_twos", "MP4VAnalyser", {}, kEveryFrame, kCut},
    {"bframes_twos", "mpeg4pcm/data/bframes_twos", "MP4VAnalyser", {}, kEveryFrame, kCut},
    {"packets_sowt", "mpeg4pcm/data/packets_sowt", "MP4VAnalyser", {}, kEveryFrame, kCut},
    {"mv4_in24", "mpeg4pcm/data/mv4_in24", "MP4VAnalyser", {}, kEveryFrame, kCut},
    {"bframes_twos_pcm", "mpeg4pcm/data/bframes_twos", "MP4VAnalyser", {"-pcm"}, kPcmWalk, kCut},
    {"slices_mpeg4_twos", "mpeg2slices/data/mpeg4_twos", "MP4VAnalyser", {}, kEveryFrame, kCut},
    {"gap_mpeg4_twos", "gapaudio/data/mpeg4_twos", "MP4VAnalyser", {}, kEveryFrame, kCut},
};

class Mpeg4PcmRepair : public testing::TestWithParam<RepairCase> {};

TEST_P(Mpeg4PcmRepair, EveryPictureAndPcmFrameComesBack)
{
    REQUIRE_FFMPEG();
    expectRepairedAsRecording(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Mpeg4PcmRepair, testing::ValuesIn(kRepairs),
    [](const testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

}  // namespace
