// How a whole run ends, as a user sees it: its exit code, the warnings and
// errors it gives, and whether a real decoder reads what it wrote.

#include "support/decoder_check.h"
#include "support/fixture_path.h"
#include "support/param_names.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

struct Outcome {
    std::string name;
    std::string input;
    std::string reference;
    // "{dir}" stands for the scratch folder the run works in.
    std::vector<std::string> options;
    // The reference is cut this many bytes after the first esds atom starts
    // (0: used whole).
    int cutAfterEsds = 0;
    int exitCode = 0;
    // Each must begin some line of the output.
    std::vector<std::string> wanted;
    // None may begin a line.
    std::vector<std::string> unwanted;
    // Pictures ffmpeg decodes from x.mov without an error; -1: no x.mov.
    int pictures = -1;
};

void PrintTo(const Outcome& outcome, std::ostream* stream)
{
    *stream << outcome.name;
}

std::string nameOf(const testing::TestParamInfo<Outcome>& info)
{
    return info.param.name;
}

// The reference as a copy cut inside its first esds: a card read back short.
std::string cutReference(const std::string& reference, int afterEsds, const ScratchDirectory& scratch)
{
    std::ifstream in(reference, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::size_t esds = bytes.find("esds");
    EXPECT_NE(esds, std::string::npos);
    const std::string path = scratch.file("cut.ref.mov");
    std::ofstream(path, std::ios::binary) << bytes.substr(0, esds + static_cast<std::size_t>(afterEsds));
    return path;
}

bool anyLineStartsWith(const std::string& text, const std::string& prefix)
{
    return !linesStartingWith(text, prefix).empty();
}

class RunOutcomes : public testing::TestWithParam<Outcome> {};

TEST_P(RunOutcomes, EndAsTheUserIsTold)
{
    const Outcome& outcome = GetParam();
    ScratchDirectory scratch;
    std::filesystem::create_directory(scratch.path() / "sub");
    const std::string reference = outcome.cutAfterEsds > 0
                                      ? cutReference(testdata::fixture(outcome.reference), outcome.cutAfterEsds, scratch)
                                      : testdata::fixture(outcome.reference);
    std::vector<std::string> arguments{"-i", testdata::fixture(outcome.input), "-ref", reference, "-o", "x.mov"};
    for (std::string option : outcome.options) {
        if (const auto at = option.find("{dir}"); at != std::string::npos) option.replace(at, 5, scratch.path().string());
        arguments.push_back(option);
    }
    const VantrelResult result = runVantrel(arguments, scratch.path());

    EXPECT_EQ(result.exitCode, outcome.exitCode) << result.output.substr(result.output.size() - std::min<std::size_t>(result.output.size(), 3000));
    for (const std::string& line : outcome.wanted) EXPECT_TRUE(anyLineStartsWith(result.output, line)) << line;
    for (const std::string& line : outcome.unwanted) EXPECT_FALSE(anyLineStartsWith(result.output, line)) << line;
    const std::string movie = scratch.file("x.mov");
    if (outcome.pictures < 0) {
        EXPECT_FALSE(std::filesystem::exists(movie));
        return;
    }
    REQUIRE_FFMPEG();
    EXPECT_EQ(decodeErrors(movie), "");
    EXPECT_EQ(decodedFrames(movie), outcome.pictures);
}

const std::string sameFile = "[ERROR] option -";
const std::string noSample = "[ERROR] no sample was found in ";
const std::string lowCoverage = "[WARNING] only ";
const std::string singleFits = "[NOTICE] the reference's pictures are one H.264 slice each";

INSTANTIATE_TEST_SUITE_P(
    RunOutcomes, RunOutcomes,
    testing::Values(
        // Two outputs that name one file are refused before the scan, however spelt.
        Outcome{"OutputAliasWithDot", "h264_nobframes_aac.broken.mov", "h264_nobframes_aac.ref.mov",
                {"-single", "-oa", "./x.mov"}, 0, 1, {"[ERROR] option -oa ./x.mov: the same file as option -o"},
                {"[INFO] scan end"}},
        Outcome{"OutputAliasThroughFolder", "h264_nobframes_aac.broken.mov", "h264_nobframes_aac.ref.mov",
                {"-single", "-ov", "sub/../x.mov"}, 0, 1,
                {"[ERROR] option -ov sub/../x.mov: the same file as option -o"}, {"[INFO] scan end"}},
        Outcome{"OutputAliasAbsolute", "h264_nobframes_aac.broken.mov", "h264_nobframes_aac.ref.mov",
                {"-single", "-oa", "{dir}/x.mov"}, 0, 1, {sameFile}, {"[INFO] scan end"}},
        // A reference cut inside the video's esds keeps the start of its
        // decoder configuration but not the frame size: no picture would decode.
        Outcome{"Mpeg4ReferenceCutInItsEsds", "mpeg4_aac.broken.mov", "mpeg4_aac.ref.mov", {}, 60, 1,
                {"[ERROR] no MPEG-4 video decoder configuration (esds) to write the video samples found with"}, {}},
        Outcome{"Mpeg4ReferenceWhole", "mpeg4_aac.broken.mov", "mpeg4_aac.ref.mov", {}, 0, 0, {},
                {"[ERROR]", lowCoverage}, 75},
        // 'mp4v' of an MPEG-2 esds is MPEG-2 video: no MPEG-4 layer header is asked for.
        Outcome{"Mpeg2NamedMp4v", "mpeg2_aac.broken.mp4", "mpeg2_aac.ref.mp4", {}, 0, 0, {}, {"[ERROR]", lowCoverage},
                36},
        // A PCM recording searched for AAC: no AAC search runs over sound the
        // reference says is PCM, so no decoder error floods the log.
        Outcome{"AacSearchOverPcmRecording", "h264_nobframes_sowt.broken.mov", "h264_nobframes_sowt.ref.mov",
                {"-single", "-aac"}, 0, 0, {lowCoverage},
                {"[ERROR] NeAACDecInit2 error", "[ERROR] (lines like the one above"}, 45},
        // One slice per picture without "-single": a run that keeps two
        // pictures of 75 says how little it kept and names the options.
        Outcome{"OneSlicePicturesWithoutSingle", "h264_bframes_aac.broken.mp4", "h264_bframes_aac.ref.mp4", {}, 0, 0,
                {lowCoverage, singleFits + " with AAC audio between them: options \"-single -aac\" fit"}, {}, 2},
        Outcome{"OneSlicePicturesFindNothing", "h264_nobframes_aac.broken.mov", "h264_nobframes_aac.ref.mov", {}, 0,
                1, {noSample, singleFits}, {}},
        Outcome{"AllPicturesNoWarning", "h264_bframes_aac.broken.mp4", "h264_bframes_aac.ref.mp4",
                {"-single", "-aac"}, 0, 0, {}, {lowCoverage, singleFits, "[WARNING]"}, 75},
        // Sound and no picture where the reference has pictures is no movie.
        Outcome{"SoundWithoutPictures", "audiotracks/data/two_sowt.broken.mov", "audiotracks/data/two_sowt.ref.mov",
                {"-pcm"}, 0, 1, {"[WARNING] 314800 bytes of sound and no picture found for x.mov", noSample}, {}}),
    nameOf);

}  // namespace
