// Without a reference a repair of a ProRes, DV or AIC recording still ends:
// it writes a movie or says why it cannot.

#include "frame_video_support.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

using namespace framevideo;

namespace {

class FrameVideoWithoutReference : public testing::TestWithParam<const char*> {};

TEST_P(FrameVideoWithoutReference, FinishesWithAMovieOrAReason)
{
    ScratchDirectory dir;
    const std::string out = dir.file("repaired.mov");
    const VantrelResult run = runVantrel({"-i", fixture(GetParam(), "broken"), "-o", out}, dir.path().string());
    // A run that writes a movie succeeds; one that cannot says why and fails.
    const bool written = std::filesystem::exists(out);
    ASSERT_EQ(run.exitCode, written ? 0 : 1) << run.output;
    ASSERT_NE(run.output.find("scan end"), std::string::npos);
    // No video class: the frame analysers all take part, in line-up order.
    std::size_t last = 0;
    for (const char* name : {"ICODAnalyser", "AVC1Analyser", "DVCAnalyser", "ProResAnalyser"}) {
        const std::size_t at = run.output.find(std::string("[NOTICE] using analyser: ") + name + "\n");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
    if (!written) {
        EXPECT_NE(run.output.find("[ERROR] "), std::string::npos) << run.output;
        return;
    }
    REQUIRE_FFMPEG();
    // Frames found without a reference are the recording's frames, where
    // they lie and as long as they are (the log names each frame taken).
    std::vector<Packet> taken;
    std::istringstream log(run.output);
    for (std::string line; std::getline(log, line);) {
        unsigned long long pos = 0, size = 0;
        for (const char* format : {"[INFO] prores   at %llu  size=%llu", "[INFO] dvc   at %llu  size=%llu",
                 "[INFO] AIC   at %llu  size=%llu"})
            if (std::sscanf(line.c_str(), format, &pos, &size) == 2) taken.push_back(Packet {pos, size});
    }
    const std::vector<Packet> recorded = packets(fixture(GetParam(), "rec"), "v");
    ASSERT_EQ(taken.size(), recorded.size());
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        EXPECT_EQ(taken[i].pos, recorded[i].pos) << "frame " << i;
        EXPECT_EQ(taken[i].size, recorded[i].size) << "frame " << i;
    }
    // The movie holds every one and a decoder plays it; the synthetic AIC
    // frames show no picture, so their packets are counted.
    if (std::string(GetParam()) == "aic_sowt") {
        EXPECT_EQ(packetCount(out), static_cast<int>(recorded.size()));
        return;
    }
    EXPECT_EQ(decodeErrors(out), "");
    EXPECT_EQ(decodedFrames(out), static_cast<int>(recorded.size()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FrameVideoWithoutReference,
    testing::Values("prores422hq_twos", "prores422_in24", "prores422lt_sowt", "prores422proxy_sowt", "prores4444_sowt",
        "prores422i_sowt", "dv_ntsc_twos", "dv_pal_sowt", "dv_pal420_sowt", "dvcprohd_sowt", "aic_sowt"),
    ReadableParamName());

} // namespace
