// A reference made at other settings than the recording (another picture
// size, entropy coder, profile or order count type, PCM where the recording holds AAC) still gives a movie, but one
// that does not play as recorded: the run names the reference in a WARNING.
// A reference made at the recording's settings gives no such line.

#include "support/fixture_path.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kSlicesMisfit = "the reference's parameter sets do not fit the recording";
const std::string kAudioMisfit = "the reference's audio (sowt) does not fit the recording";

struct Case {
    const char* name;
    const char* reference;
    std::vector<std::string> options;
    // The WARNINGs the run must and must not write.
    std::vector<std::string> said;
    std::vector<std::string> unsaid;
    // Under "-single" no slice of a type-2 reference reads, so nothing is taken.
    int exitCode = 0;
    const char* recording = "refmismatch/data/camera_320.broken.mov";
};

class ReferenceMismatch : public testing::TestWithParam<Case> {};

TEST_P(ReferenceMismatch, IsNamedInAWarning)
{
    const Case& c = GetParam();
    ScratchDirectory dir;
    std::vector<std::string> arguments{"-i", testdata::fixture(c.recording), "-ref",
        testdata::fixture(c.reference), "-o", dir.file("repaired.mov")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult run = runVantrel(arguments, dir.path().string());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    for (const std::string& line : c.said)
        EXPECT_NE(run.output.find("[WARNING] " + line), std::string::npos) << line << "\n" << run.output;
    for (const std::string& line : c.unsaid) EXPECT_EQ(run.output.find(line), std::string::npos) << run.output;
}

const Case kCases[] = {
    {"same_settings", "refmismatch/data/camera_320.ref.mov", {}, {}, {kSlicesMisfit, kAudioMisfit}},
    // 160x120 against 320x240: the second slice of each picture starts past the reference's 80 macroblocks.
    {"smaller_pictures", "analysers/data/camera_aac.ref.mov", {}, {kSlicesMisfit}, {kAudioMisfit}},
    // Slices coded with CABAC, B pictures and order count type 0 do not read
    // with a CAVLC or a type-2 reference's sets.
    {"cavlc_reference", "refmismatch/data/camera_320_cavlc.ref.mov", {}, {kSlicesMisfit}, {kAudioMisfit}},
    {"order_count_type_2", "refmismatch/data/camera_320_poc2.ref.mov", {}, {kSlicesMisfit}, {kAudioMisfit}},
    // Under "-single" a slice joins a run only when its header reads and fits;
    // the reference is named all the same.
    {"same_settings_single", "refmismatch/data/camera_320.ref.mov", {"-single"}, {}, {kSlicesMisfit}},
    {"smaller_pictures_single", "analysers/data/camera_aac.ref.mov", {"-single"}, {kSlicesMisfit}, {}},
    {"cavlc_reference_single_aac", "refmismatch/data/camera_320_cavlc.ref.mov", {"-single", "-aac"}, {kSlicesMisfit},
        {}},
    {"order_count_type_2_single", "refmismatch/data/camera_320_poc2.ref.mov", {"-single"}, {kSlicesMisfit}, {}, 1},
    // One slice per picture with AAC after each (ffmpeg's interleave), Main
    // profile against the camera's High: a slice alone is counted where
    // frames of the reference's audio follow it, and the one picture found
    // is a chance match, not a repair.
    {"one_slice_pictures_single", "refmismatch/data/camera_320.ref.mov", {"-single"}, {kSlicesMisfit}, {}, 1,
        "data/h264_nobframes_aac.broken.mov"},
    {"one_slice_pictures_single_aac", "refmismatch/data/camera_320.ref.mov", {"-single", "-aac"}, {kSlicesMisfit}, {},
        1, "data/h264_nobframes_aac.broken.mov"},
    {"one_slice_pictures_own_reference", "data/h264_nobframes_aac.ref.mov", {"-single", "-aac"}, {}, {kSlicesMisfit}, 0,
        "data/h264_nobframes_aac.broken.mov"},
    {"pcm_reference", "refmismatch/data/camera_320_sowt.ref.mov", {}, {kAudioMisfit}, {kSlicesMisfit}},
    {"pcm_reference_pcm", "refmismatch/data/camera_320_sowt.ref.mov", {"-pcm"}, {kAudioMisfit}, {kSlicesMisfit}},
};

INSTANTIATE_TEST_SUITE_P(References, ReferenceMismatch, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
