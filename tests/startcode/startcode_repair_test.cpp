// Start-code repairs of a card holding two recordings (the whole repairs of
// each fixture are rows of tests/repairs).

#include "pcmnfd/repair_runs.h"
#include "support/ffprobe.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace pcmtest;
using testdata::fixture;

// A card holding a complete MPEG-4 recording and then a broken one, repaired
// with option "nfd": the VOP still open when the second recording is detected
// belongs to the first clip, which keeps every picture.
TEST(StartCodeNewClip, TheOpenPictureEndsTheFirstClip)
{
    REQUIRE_FFMPEG();
    ScratchDirectory scratch;
    const std::string card = scratch.file("card.mov");
    std::vector<std::uint8_t> bytes = readFile(fixture("mpeg4_aac", "rec"));
    const std::vector<std::uint8_t> second = readFile(fixture("mpeg4_aac", "broken"));
    bytes.insert(bytes.end(), second.begin(), second.end());
    scratch.write("card.mov", bytes);
    const std::string out = scratch.file("repaired.mov");
    const VantrelResult run =
        runVantrel({"-i", card, "-ref", fixture("mpeg4_aac", "ref"), "-o", out, "-nfd"}, scratch.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(std::filesystem::exists(scratch.file("repaired_1.mov"))) << run.output;
    EXPECT_FALSE(std::filesystem::exists(scratch.file("repaired_2.mov")));
    const std::vector<ffprobe::Packet> recorded = ffprobe::packets(fixture("mpeg4_aac", "rec"), "v");
    for (const std::string& clip : {out, scratch.file("repaired_1.mov")}) {
        SCOPED_TRACE(clip);
        EXPECT_EQ(decodeErrors(clip), "");
        EXPECT_EQ(ffprobe::packets(clip, "v").size(), recorded.size());
    }
}
