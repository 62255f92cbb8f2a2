// No two samples of a repaired movie overlap in the input, over real
// recordings: the PCM chunks of the input are evidence that no picture lies
// inside them, a PCM chunk found a few frames off moves off the picture
// beside it, and every picture of the recording still comes back.

#include "app/Vantrel.h"
#include "movie/RefFile.h"
#include "support/run_program.h"
#include "support/param_names.h"
#include "support/scratch_directory.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

struct OverlapCase {
    const char* fixture;  // under tests/, without ".broken.mov"
    std::vector<const char*> options;
    // Every picture of the recording is found at its place and size.
    bool everyPicture;
    // The movie decodes without an error (always so when every picture is found).
    bool decodesCleanly = false;
};

void PrintTo(const OverlapCase& c, std::ostream* stream)
{
    *stream << c.fixture;
    for (const char* option : c.options) *stream << " " << option;
}

std::string path(const OverlapCase& c, const std::string& kind)
{
    return testdata::fixture(c.fixture, kind);
}

}  // namespace

class SampleOverlap : public testing::TestWithParam<OverlapCase> {};

TEST_P(SampleOverlap, NoTwoSamplesShareABytePictureByPicture)
{
    const OverlapCase& c = GetParam();
    ScratchDirectory scratch;
    const std::string output = scratch.file("repaired.mov");
    const std::string broken = path(c, "broken");
    const std::string ref = path(c, "ref");
    std::vector<const char*> arguments = {"vantrel", "-i", broken.c_str(), "-ref", ref.c_str(), "-o", output.c_str()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());

    Vantrel vantrel;
    testing::internal::CaptureStdout();
    const int exitCode = vantrel.run(static_cast<int>(arguments.size()), arguments.data());
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(exitCode, 0) << console;

    std::vector<Sample> found = vantrel.getSamples();
    std::sort(found.begin(), found.end(), [](const Sample& a, const Sample& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < found.size(); ++i)
        EXPECT_LE(found[i - 1].offset + found[i - 1].size, found[i].offset)
            << (found[i - 1].isVideo() ? "picture" : "audio") << " at " << found[i - 1].offset << " over "
            << (found[i].isVideo() ? "picture" : "audio") << " at " << found[i].offset;

    const ProgramResult decoded = runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", output, "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0);
    if (c.everyPicture || c.decodesCleanly) {
        EXPECT_EQ(decoded.output + decoded.errors, "");
    }
    if (!c.everyPicture) return;
    RefFile recording(path(c, "rec"), false);
    recording.collectSamples();
    std::set<std::pair<std::uint64_t, std::uint32_t>> pictures;
    for (const Sample& sample : found)
        if (sample.isVideo()) pictures.insert({sample.offset, sample.size});
    ASSERT_FALSE(recording.getVideoSamples().empty());
    for (const Sample& picture : recording.getVideoSamples())
        EXPECT_EQ(pictures.count({picture.offset, picture.size}), 1u) << "picture at " << picture.offset;
}

INSTANTIATE_TEST_SUITE_P(
    RealRecordings, SampleOverlap,
    testing::Values(
        // Sound holding the bytes of a long NAL unit inside a PCM chunk.
        OverlapCase{"pcmnfd/data/twos_false_unit", {"-single", "-pcm"}, true},
        OverlapCase{"pcmnfd/data/camera_in24", {"-pcm"}, true},
        OverlapCase{"pcmnfd/data/camera_twos", {"-pcm"}, true},
        // "-single" takes only the first slice of each picture; the chunk
        // after it is found a frame late, over the head of the next picture,
        // which is still found there and moves the chunk off.
        OverlapCase{"pcmnfd/data/camera_twos", {"-single", "-pcm"}, false, true},
        // Chunks found a frame late, over the head of the next picture.
        OverlapCase{"data/mpeg2_mpg2_twos", {"-pcm"}, false},
        // Chunks found early, over the end of the frame in front.
        OverlapCase{"data/mjpeg_twos", {"-pcm"}, false},
        OverlapCase{"data/dv_pal_sowt", {"-pcm"}, false},
        OverlapCase{"data/h264_bframes_twos", {"-single", "-pcm"}, false}),
    ReadableParamName());
