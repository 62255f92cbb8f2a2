// MPEG-2 recordings with PCM beside the pictures, repaired with no option:
// each picture ends where its last slice ends, so every picture and every
// PCM frame comes back byte for byte and nothing else is audio. Rows: the
// QuickTime codes of MPEG-2 with twos and in24, in ffmpeg's interleave (a
// PCM chunk after every picture or two) and in 0.7 s chunks that split
// groups of pictures (tests/mpeg2slices/data/make-fixtures.sh), the
// gap-audio fixtures, and XDCAM as cameras write it.

#include "support/fixture_repair.h"

#include <gtest/gtest.h>

#include <string>

using namespace fixturerepair;

namespace {

const Oracle kEveryFrame{Decoding::SameFrames, Sound::FramesOfRecording, 100};
constexpr Broken kCut = Broken::RecordingWithoutIndex;

const RepairCase kRepairs[] = {
    {"mpg2_twos", "mpeg2slices/data/mpg2_twos", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"mpg2_in24_chunks", "mpeg2slices/data/mpg2_in24", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"xd5d_in24", "mpeg2slices/data/xd5d_in24", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"xd5d_twos_chunks", "mpeg2slices/data/xd5d_twos", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"xd5e_twos", "mpeg2slices/data/xd5e_twos", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"xd5e_in24_chunks", "mpeg2slices/data/xd5e_in24", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"xdvc_in24", "mpeg2slices/data/xdvc_in24", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"xdvc_twos_chunks", "mpeg2slices/data/xdvc_twos", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"xd5e_1080i_twos_chunks", "mpeg2slices/data/xd5e_1080i_twos", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"xd5e_1080i_in24", "mpeg2slices/data/xd5e_1080i_in24", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"mpeg2_in24", "mpeg2_in24", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"gap_mpeg2_sowt", "gapaudio/data/mpeg2_sowt", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"gap_mpeg2_twos_camera", "gapaudio/data/mpeg2_twos", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"xdcam_1080p25_twos", "xdcam_1080p25_twos", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"xdcam_1080p24_sowt", "xdcam_1080p24_sowt", "MPEG2Analyser", {}, kEveryFrame, kCut},
    {"mpeg2_mpg2_twos_xdcam", "mpeg2_mpg2_twos", "MPEG2Analyser", {}, kEveryFrame, kCut},
};

class Mpeg2SliceRepair : public testing::TestWithParam<RepairCase> {};

TEST_P(Mpeg2SliceRepair, EveryPictureAndPcmFrameComesBack)
{
    REQUIRE_FFMPEG();
    expectRepairedAsRecording(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Mpeg2SliceRepair, testing::ValuesIn(kRepairs),
    [](const testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

}  // namespace
