// H.264 with four slices per picture and AAC between the pictures, repaired
// without options: slices of a few bytes are slices too, so every picture
// comes back whole, with the composition offsets of the recording.

#include "support/decoder_check.h"
#include "support/file_bytes.h"
#include "support/recording_packets.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string fixture(const char* part)
{
    return std::string(VANTREL_TESTS_ROOT) + "/slices/data/slices4_aac." + part + ".mov";
}

TEST(SliceRepair, EveryPictureOfFourSlicesComesBack)
{
    REQUIRE_FFMPEG();
    ScratchDirectory dir;
    const std::string broken = dir.write("broken.mov", withoutIndex(readFile(fixture("rec"))));
    const std::string out = dir.file("repaired.mov");
    const VantrelResult run = runVantrel({"-i", broken, "-ref", fixture("ref"), "-o", out, "-v", "5"}, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(decodeErrors(out), "");
    const std::vector<VideoPacket> recorded = videoPackets(fixture("rec"));
    ASSERT_EQ(recorded.size(), 150u);
    EXPECT_EQ(videoPackets(out), recorded);
    EXPECT_EQ(decodedFrameHashes(out), decodedFrameHashes(fixture("rec")));
}

} // namespace
