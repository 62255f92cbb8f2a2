// Every fixture movie repaired with the options a user would give it, its
// output compared byte for byte (by SHA-256) with the recorded one, so a
// change meant to keep behaviour shows every output it changes. A change that
// is meant to change outputs records them anew: tests/outputs/record-hashes.

#include "support/fixture_files.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/run_vantrel.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each row's path does four jobs: it names the input, yields the reference's name, picks the file
// of the recorded hash and becomes the test's name. A row is repaired in a scratch folder, and the
// result is reduced to one word, a hash or "none", which is either compared with the recorded word
// or, in recording mode, written in its place.
struct RepairCase {
    // Must contain ".broken.", since the reference's name is made by replacing that part.
    const char* broken;  // under tests/
    // Added after the input, reference and output arguments; empty means the tool runs with those
    // three alone.
    std::vector<std::string> options;
};

// One row per broken fixture: PCM audio is found only with "pcm" (the H.265
// analyser hands over the PCM between its pictures itself).
const std::vector<RepairCase> repairCases = {
    {"data/dv_ntsc_twos.broken.mov", {"-pcm"}},
    {"data/dv_pal_sowt.broken.mov", {"-pcm"}},
    {"data/h264_bframes_aac.broken.mov", {}},
    {"data/h264_bframes_aac.broken.mp4", {}},
    {"data/h264_bframes_twos.broken.mov", {"-pcm"}},
    {"data/h264_nobframes_aac.broken.mov", {}},
    {"data/h264_nobframes_aac.broken.mp4", {}},
    {"data/h264_nobframes_lpcm.broken.mov", {"-pcm"}},
    {"data/h264_nobframes_sowt.broken.mov", {"-pcm"}},
    {"data/hevc_aac.broken.mov", {}},
    {"data/hevc_aac.broken.mp4", {}},
    {"data/mjpeg_raw.broken.mov", {}},
    {"data/mpeg2_in24.broken.mov", {"-pcm"}},
    {"data/mpeg4_aac.broken.mov", {}},
    {"data/mpeg4_aac.broken.mp4", {}},
    {"data/prores422_in24.broken.mov", {"-pcm"}},
    {"data/prores422hq_twos.broken.mov", {"-pcm"}},
    {"data/prores422lt_sowt.broken.mov", {"-pcm"}},
    {"data/prores422proxy_sowt.broken.mov", {"-pcm"}},
    {"data/prores4444_sowt.broken.mov", {"-pcm"}},
    {"data/aic_sowt.broken.mov", {"-pcm"}},
    {"data/dv_pal420_sowt.broken.mov", {"-pcm"}},
    {"data/dvcprohd_sowt.broken.mov", {"-pcm"}},
    {"data/mjpeg_sowt.broken.mov", {"-pcm"}},
    {"data/mjpeg_twos.broken.mov", {"-pcm"}},
    {"data/mpeg2_aac.broken.mp4", {}},
    {"data/mpeg2_mpg2_twos.broken.mov", {"-pcm"}},
    {"data/mpeg4_bframes_aac.broken.mov", {}},
    {"data/prores422i_sowt.broken.mov", {"-pcm"}},
    {"data/xdcam_1080p24_sowt.broken.mov", {"-pcm"}},
    {"data/xdcam_1080p25_twos.broken.mov", {"-pcm"}},
    {"analysers/data/camera_aac.broken.mov", {}},
    {"pcmnfd/data/camera_in24.broken.mov", {"-pcm"}},
    {"pcmnfd/data/camera_sowt.broken.mov", {"-pcm"}},
    {"pcmnfd/data/camera_twos.broken.mov", {"-pcm"}},
    {"pcmnfd/data/twos_false_unit.broken.mov", {"-single", "-pcm"}},
    {"hevc/data/hevc_10bit_sowt.broken.mov", {}},
    {"hevc/data/hevc_longgop_aac.broken.mov", {}},
    {"hevc/data/hevc_suffix_units_aac.broken.mp4", {}},
    {"hevc/data/hevc_still_track.broken.mp4", {}},
    {"hevc/data/hevc_nobframes_aac.broken.mov", {}},
    {"hevc/data/hevc_opengop_aac.broken.mp4", {}},
    {"hevc/data/hevc_pyramid_twos.broken.mov", {}},
    {"hevc/data/hevc_repeat_aac.broken.mp4", {}},
    {"hevc/data/hevc_sei_aac.broken.mov", {}},
    {"hevc/data/hevc_slices_sowt.broken.mov", {}},
    {"timing/data/rate2398.broken.mov", {}},
    {"timing/data/rate2997.broken.mov", {}},
    {"timing/data/rate4795.broken.mov", {}},
    {"timing/data/rate25.broken.mov", {}},
    {"timing/data/rate5994.broken.mov", {}},
    {"bigpictures/data/camera_aac.broken.mov", {}},
    {"bigpictures/data/camera_sowt.broken.mov", {"-pcm"}},
    {"bigpictures/data/single_aac.broken.mov", {"-single", "-aac"}},
    {"bigpictures/data/single_twos.broken.mov", {"-single", "-pcm"}},
    {"hevc/data/hevc_restart_aac.broken.mov", {}},
    {"audiotracks/data/mono44_aac.broken.mp4", {"-single", "-aac"}},
    {"audiotracks/data/two_sowt.broken.mov", {"-single", "-pcm"}},
    {"audiotracks/data/sowt_in24.broken.mov", {"-single"}},
    {"audiotracks/data/aac_sowt_in24.broken.mov", {"-single"}},
    {"aacframes/data/h264_mono22.broken.mp4", {"-single", "-aac"}},
    {"aacframes/data/h264_mono44.broken.mov", {}},
    {"aacframes/data/h264_mono48.broken.mp4", {"-single", "-aac"}},
    {"aacframes/data/h264_stereo32.broken.mov", {"-single"}},
    {"aacframes/data/h264_51.broken.mp4", {"-single", "-aac"}},
    {"aacframes/data/h265_mono44.broken.mp4", {}},
    {"aacframes/data/h264_aac_in24.broken.mov", {"-single", "-aac"}},
    {"refmismatch/data/camera_320.broken.mov", {}},
    {"aacframes/data/h264_aac_in24_camera.broken.mov", {}},
    {"aacframes/data/h264_lavc.broken.mp4", {"-single", "-aac"}},
    {"aacframes/data/h264_51_lavc.broken.mp4", {"-single", "-aac"}},
    {"aacframes/data/h264_silent_end.broken.mp4", {"-single"}},
    {"aacframes/data/h265_lavc.broken.mp4", {}},
    {"aacframes/data/mpeg4_lavc.broken.mp4", {}},
    {"aacframes/data/mpeg2_lavc.broken.mp4", {}},
};

// "dir/NAME.broken.EXT" -> "dir/NAME.ref.EXT"
std::string referenceOf(const std::string& broken)
{
    std::string ref = broken;
    // The last ".broken." is the one replaced, and 8 is its length: "data/mjpeg_raw.broken.mov"
    // gives "data/mjpeg_raw.ref.mov". Without a match rfind gives npos and replace throws
    // std::out_of_range.
    ref.replace(ref.rfind(".broken."), 8, ".ref.");
    return ref;
}

// The recorded hash's file: the fixture's path with '/' as '-'.
fs::path hashFile(const std::string& broken)
{
    // Folder and extension both stay in the name, because rows share the rest:
    // analysers/data/camera_aac.broken.mov and bigpictures/data/camera_aac.broken.mov need
    // separate hashes, as do the .mov and .mp4 of data/hevc_aac. The first becomes
    // "analysers-data-camera_aac.broken.mov.sha256".
    std::string name = broken;
    for (char& c : name)
        if (c == '/') c = '-';
    return fs::path(testdata::folder("outputs/hashes")) / (name + ".sha256");
}

// "none" when the repair wrote no movie.
std::string outputHash(const std::string& path)
{
    // Writing no movie is thus a result that can be recorded and compared like a hash.
    if (!fs::exists(path)) return "none";
    // sha256sum prints the hash and then the file's name; reading one word drops the name, which
    // lies in a scratch folder. If it prints nothing, the hash stays empty and the test stops on
    // that.
    std::istringstream words(runProgram({"sha256sum", path}).output);
    std::string hash;
    words >> hash;
    return hash;
}

std::string readRecorded(const fs::path& file)
{
    // A file that can't be opened leaves the string empty. The test has already refused an empty
    // hash, so a row with nothing recorded fails instead of matching.
    std::ifstream in(file);
    std::string hash;
    in >> hash;
    return hash;
}

// Only the variable's presence counts: setting it to 0 records too.
bool recording() { return std::getenv("VANTREL_RECORD_HASHES") != nullptr; }

std::string caseName(const testing::TestParamInfo<RepairCase>& info)
{
    // GoogleTest wants unique names of letters, digits and underscores, so
    // "data/hevc_aac.broken.mp4" becomes "data_hevc_aac_broken_mp4". Paths that differ only in
    // punctuation would collide. The cast is there because isalnum is undefined for negative char
    // values.
    std::string name;
    for (const char* c = info.param.broken; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

class RepairOutputs : public testing::TestWithParam<RepairCase> {};

} // namespace

TEST_P(RepairOutputs, MatchTheRecordedHash)
{
    const RepairCase& c = GetParam();
    ScratchDirectory dir;
    // The output takes the input's extension, so an .mp4 recording is repaired to "repaired.mp4".
    const std::string out = dir.file("repaired" + fs::path(c.broken).extension().string());
    std::vector<std::string> arguments{"-i", testdata::fixture(c.broken), "-ref",
                                       testdata::fixture(referenceOf(c.broken)), "-o", out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult result = runVantrel(arguments, dir.path().string());
    // Other exit codes pass, even failures: what the run left behind is judged by its hash.
    ASSERT_NE(result.exitCode, -1) << "the tool did not run to its end";
    const std::string hash = outputHash(out);
    // Must come before both branches, or an empty hash could be recorded or could equal a missing
    // record.
    ASSERT_FALSE(hash.empty());
    // Recording overwrites the stored hash and returns before the comparison, so such a run says
    // nothing about changed outputs.
    if (recording()) {
        std::ofstream(hashFile(c.broken)) << hash << "\n";
        return;
    }
    EXPECT_EQ(hash, readRecorded(hashFile(c.broken)))
        << c.broken << ": the repaired output changed; if the change is meant, run tests/outputs/record-hashes";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RepairOutputs, testing::ValuesIn(repairCases), caseName);

// A fixture without a row would go unchecked.
TEST(RepairOutputsTable, NamesEveryBrokenFixture)
{
    std::set<std::string> listed;
    // Paths are compared as plain text, so a row must be spelt just as everyFixtureName gives it.
    for (const RepairCase& c : repairCases) listed.insert(c.broken);
    for (const std::string& name : testdata::everyFixtureName()) {
        // Reference movies and other fixtures need no row.
        if (name.find(".broken.") != std::string::npos) {
            // EXPECT rather than ASSERT, so one run names every fixture that lacks a row.
            EXPECT_TRUE(listed.count(name)) << name << " has no row in repairCases";
        }
    }
}
