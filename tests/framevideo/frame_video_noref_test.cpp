// Without a reference a repair of a ProRes, DV or AIC recording still ends:
// it writes a movie or says why it cannot.

#include "frame_video_support.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace framevideo;

namespace {

class FrameVideoWithoutReference : public testing::TestWithParam<const char*> {};

TEST_P(FrameVideoWithoutReference, FinishesWithAMovieOrAReason)
{
    ScratchDirectory dir;
    const std::string out = dir.file("repaired.mov");
    const VantrelResult run =
        runVantrel({"-i", testdata::fixture(GetParam(), "broken"), "-o", out}, dir.path().string());
    // A run that writes a movie succeeds; one that cannot says why and fails.
    const bool written = std::filesystem::exists(out);
    ASSERT_EQ(run.exitCode, written ? 0 : 1) << run.output;
    // Only the log shows that the scan ran to its end before the run decided.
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
    // Frames found without a reference are the recording's frames, whole
    // and in order.
    const std::string recording = testdata::fixture(GetParam(), "rec");
    expectRecordingsVideo(recording, readFile(recording), out, readFile(out));
    if (HasFatalFailure()) return;
    const std::vector<Packet> recorded = packets(recording, "v");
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
