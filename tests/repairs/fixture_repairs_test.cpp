// Whole repairs of broken fixtures with a short reference from the same
// settings, one row per recording: ProRes, DV and AIC (frame-sized), MPEG-2,
// XDCAM, MPEG-4 Part 2 and Motion JPEG (start codes), and H.265; then
// recordings of every video family with audio between the pictures, in
// ffmpeg's interleave and in a camera's (half a second of video, then that
// half second's audio), cut at their index. The oracle column says what of
// the intact recording must come back.

#include "support/fixture_repair.h"

#include <gtest/gtest.h>

#include <string>

using namespace fixturerepair;

namespace {

// The frame-sized and H.265 analysers hand over the audio between frames
// (option "pcm" where their own audio placement finds no chunk).
const Oracle kAudioBetween{Decoding::SameFrames, Sound::PiecesBetweenFrames};
// The synthetic AIC frames cannot be decoded; their bytes are compared.
const Oracle kUndecodable{Decoding::AudioOnly, Sound::PiecesBetweenFrames};
const Oracle kWithPcm{Decoding::SameFrames, Sound::StretchOfRecording, 100};
// The audio after the last frame (one chunk of 30) is not between frames.
const Oracle kMjpegPcm{Decoding::SameFrames, Sound::StretchOfRecording, 96};
// Every AAC packet once, in the recording's order.
const Oracle kWithAac{Decoding::SameFrames, Sound::SameSamples};
// The audio of every gap comes back whole, in the recording's own frames.
const Oracle kGapsWhole{Decoding::SameFrames, Sound::FramesOfRecording, 99};
const Oracle kGapsWholeUndecodable{Decoding::AudioOnly, Sound::FramesOfRecording, 99};
const Oracle kGapsInPictures80{Decoding::SameFrames, Sound::FramesOfRecording, 80, Pictures::TakeInSound};
const Oracle kGapsInPictures60{Decoding::SameFrames, Sound::FramesOfRecording, 60, Pictures::TakeInSound};
constexpr Broken kCut = Broken::RecordingWithoutIndex;

const RepairCase kRepairs[] = {
    {"prores422hq_twos", "prores422hq_twos", "ProResAnalyser", {}, kAudioBetween},
    {"prores422_in24", "prores422_in24", "ProResAnalyser", {}, kAudioBetween},
    {"prores422lt_sowt", "prores422lt_sowt", "ProResAnalyser", {}, kAudioBetween},
    {"prores422proxy_sowt", "prores422proxy_sowt", "ProResAnalyser", {}, kAudioBetween},
    {"prores4444_sowt", "prores4444_sowt", "ProResAnalyser", {}, kAudioBetween},
    {"prores422i_sowt", "prores422i_sowt", "ProResAnalyser", {}, kAudioBetween},
    {"prores422hq_twos_pcm", "prores422hq_twos", "ProResAnalyser", {"-pcm"}, kAudioBetween},
    {"dv_ntsc_twos", "dv_ntsc_twos", "DVCAnalyser", {}, kAudioBetween},
    {"dv_pal_sowt", "dv_pal_sowt", "DVCAnalyser", {}, kAudioBetween},
    {"dv_pal420_sowt", "dv_pal420_sowt", "DVCAnalyser", {}, kAudioBetween},
    {"dvcprohd_sowt_pcm", "dvcprohd_sowt", "DVCAnalyser", {"-pcm"}, kAudioBetween},
    {"aic_sowt", "aic_sowt", "ICODAnalyser", {}, kUndecodable},
    {"xdcam_1080p25_twos_mov", "xdcam_1080p25_twos.mov", "MPEG2Analyser", {}, kWithPcm},
    {"xdcam_1080p24_sowt_mov", "xdcam_1080p24_sowt.mov", "MPEG2Analyser", {}, kWithPcm},
    {"mpeg2_mpg2_twos_mov", "mpeg2_mpg2_twos.mov", "MPEG2Analyser", {}, kWithPcm},
    {"mpeg2_aac_mp4", "mpeg2_aac.mp4", "MPEG2Analyser", {}, kWithAac},
    {"mpeg4_aac_mov", "mpeg4_aac.mov", "MP4VAnalyser", {}, kWithAac},
    {"mpeg4_aac_mp4", "mpeg4_aac.mp4", "MP4VAnalyser", {}, kWithAac},
    {"mpeg4_bframes_aac_mov", "mpeg4_bframes_aac.mov", "MP4VAnalyser", {}, kWithAac},
    {"mjpeg_twos_mov", "mjpeg_twos.mov", "JPEGAnalyser", {}, kMjpegPcm},
    {"mjpeg_sowt_mov", "mjpeg_sowt.mov", "JPEGAnalyser", {}, kMjpegPcm},
    {"hevc_nobframes_aac_mov", "hevc/data/hevc_nobframes_aac.mov", "HEVCAnalyser", {}, kAudioBetween},
    {"hevc_pyramid_twos_mov", "hevc/data/hevc_pyramid_twos.mov", "HEVCAnalyser", {}, kAudioBetween},
    {"hevc_opengop_aac_mp4", "hevc/data/hevc_opengop_aac.mp4", "HEVCAnalyser", {}, kAudioBetween},
    {"hevc_slices_sowt_mov", "hevc/data/hevc_slices_sowt.mov", "HEVCAnalyser", {}, kAudioBetween},
    {"hevc_sei_aac_mov", "hevc/data/hevc_sei_aac.mov", "HEVCAnalyser", {}, kAudioBetween},
    {"hevc_repeat_aac_mp4", "hevc/data/hevc_repeat_aac.mp4", "HEVCAnalyser", {}, kAudioBetween},
    {"hevc_10bit_sowt_mov", "hevc/data/hevc_10bit_sowt.mov", "HEVCAnalyser", {}, kAudioBetween},
    {"hevc_longgop_aac_mov", "hevc/data/hevc_longgop_aac.mov", "HEVCAnalyser", {}, kAudioBetween},
    {"hevc_suffix_units_aac_mp4", "hevc/data/hevc_suffix_units_aac.mp4", "HEVCAnalyser", {}, kAudioBetween},
    {"gap_h264_twos", "gapaudio/data/h264_twos", "AVC1Analyser", {"-single", "-pcm"}, kGapsWhole, kCut},
    {"gap_h264_aac48", "gapaudio/data/h264_aac48", "AVC1Analyser", {}, kGapsWhole, kCut},
    {"gap_hevc50p_sowt", "gapaudio/data/hevc50p_sowt", "HEVCAnalyser", {"-pcm"}, kGapsWhole, kCut},
    {"gap_hevc_aac44", "gapaudio/data/hevc_aac44", "HEVCAnalyser", {}, kGapsWhole, kCut},
    {"gap_prores_in24", "gapaudio/data/prores_in24", "ProResAnalyser", {}, kGapsWhole, kCut},
    {"gap_proreslt_twos", "gapaudio/data/proreslt_twos", "ProResAnalyser", {}, kGapsWhole, kCut},
    {"gap_prores_sowt", "gapaudio/data/prores_sowt", "ProResAnalyser", {}, kGapsWhole, kCut},
    {"gap_mjpeg_pcm22", "gapaudio/data/mjpeg_pcm22", "JPEGAnalyser", {}, kGapsWhole, kCut},
    {"gap_mpeg2_sowt", "gapaudio/data/mpeg2_sowt", "MPEG2Analyser", {"-pcm"}, kGapsInPictures80, kCut},
    {"gap_mpeg2_twos", "gapaudio/data/mpeg2_twos", "MPEG2Analyser", {"-pcm"}, kGapsInPictures60, kCut},
    {"gap_mpeg4_aac48", "gapaudio/data/mpeg4_aac48", "MP4VAnalyser", {}, kGapsWhole, kCut},
    {"gap_mpeg4_twos", "gapaudio/data/mpeg4_twos", "MP4VAnalyser", {"-pcm"}, kGapsInPictures60, kCut},
    {"gap_aic_pcm22", "gapaudio/data/aic_pcm22", "ICODAnalyser", {}, kGapsWholeUndecodable, kCut},
    {"gap_aic_twos", "gapaudio/data/aic_twos", "ICODAnalyser", {}, kGapsWholeUndecodable, kCut},
    {"gap_dv_ntsc_twos", "dv_ntsc_twos", "DVCAnalyser", {}, kGapsWhole, kCut},
    {"gap_dvcprohd_sowt", "dvcprohd_sowt", "DVCAnalyser", {}, kGapsWhole, kCut},
};

class FixtureRepair : public testing::TestWithParam<RepairCase> {};

TEST_P(FixtureRepair, MovieHoldsWhatTheOracleWantsOfTheRecording)
{
    REQUIRE_FFMPEG();
    expectRepairedAsRecording(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureRepair, testing::ValuesIn(kRepairs),
    [](const testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

}  // namespace
