// A recording that starts again from an IDR picture after hundreds of
// pictures of open GOPs: the picture counts begin at 0 again, and the
// pictures after the restart are judged against their own counts, not
// against those of the pictures before it.

#include "hevc_fixtures.h"
#include "movie/RefFile.h"
#include "support/decoder_check.h"
#include "support/found_samples.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace hevctest;

namespace {

const std::string kName = "hevc/data/hevc_restart_aac.mov";

template <class T>
std::vector<T> twice(const std::vector<T>& once)
{
    std::vector<T> both = once;
    both.insert(both.end(), once.begin(), once.end());
    return both;
}

TEST(HevcRestart, EveryPictureOfBothRecordings)
{
    const FoundSamples found = scanBroken(kName);
    RefFile recording(testdata::fixture(kName, "rec"), false);
    recording.collectSamples();
    const std::vector<std::string> once = bytesOfEach(testdata::fixture(kName, "rec"), recording.getVideoSamples());
    ASSERT_GT(once.size(), 300u);
    const std::vector<std::string> wanted = twice(once);
    const std::vector<std::string> pictures =
        bytesOfEach(testdata::fixture(kName, "broken"), samplesOfType(found.samples, true));
    expectSameSamples(pictures, wanted, "picture");
}

TEST(HevcRestart, RepairedMovieDecodesToBothRecordingsFrames)
{
    REQUIRE_FFMPEG();
    ScratchDirectory dir;
    const std::string out = dir.file("repaired.mov");
    const VantrelResult run =
        runVantrel({"-i", testdata::fixture(kName, "broken"), "-ref", testdata::fixture(kName, "ref"), "-o", out},
            dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(decodeErrors(out), "");
    const std::vector<std::string> once = frameHashes(testdata::fixture(kName, "rec"));
    ASSERT_FALSE(once.empty());
    EXPECT_EQ(frameHashes(out), twice(once));
}

} // namespace
