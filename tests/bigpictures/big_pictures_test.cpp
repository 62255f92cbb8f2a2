// 1080p H.264 recordings whose key pictures are larger than 1.5 MB, as
// cameras at 50 to 150 Mbit/s write them, repaired with the options the
// README gives for their layout: every picture comes back byte for byte and
// decodes to the recording's frames.

#include "hevc/hevc_fixtures.h"
#include "movie/RefFile.h"
#include "support/decoder_check.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testdata::fixture;

// The bytes of every video sample of a movie, in decoding order.
std::vector<std::string> pictures(const std::string& movie)
{
    RefFile file(movie, false);
    file.collectSamples();
    const std::string all = readFile<std::string>(movie);
    std::vector<std::string> bytes;
    for (const Sample& sample : file.getVideoSamples()) bytes.push_back(all.substr(sample.offset, sample.size));
    return bytes;
}

struct Repair {
    const char* fixture;
    std::vector<std::string> options;
};

// single_*: one NAL unit per picture (ffmpeg's libx264); camera_*: an access
// unit delimiter and four slices per picture.
const Repair kRepairs[] = {
    {"single_aac", {"-single"}},
    {"single_aac", {"-single", "-aac"}},
    {"single_twos", {"-single", "-pcm"}},
    {"camera_aac", {}},
    {"camera_sowt", {"-pcm"}},
};

class BigPictures : public testing::TestWithParam<Repair> {};

TEST_P(BigPictures, EveryPictureComesBackAndDecodesAsRecorded)
{
    REQUIRE_FFMPEG();
    const Repair& repair = GetParam();
    const std::string name = std::string("bigpictures/data/") + repair.fixture;
    const std::string recording = fixture(name, "rec");
    const std::vector<std::string> wanted = pictures(recording);
    // What the fixture is made for: a key picture above the old unit limit.
    ASSERT_FALSE(wanted.empty());
    ASSERT_GT(wanted.front().size(), 1500000u);

    ScratchDirectory dir;
    const std::string out = dir.file("repaired.mov");
    std::vector<std::string> arguments{"-i", fixture(name, "broken"), "-ref", fixture(name, "ref"), "-o", out};
    arguments.insert(arguments.end(), repair.options.begin(), repair.options.end());
    const VantrelResult run = runVantrel(arguments, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::vector<std::string> found = pictures(out);
    ASSERT_EQ(found.size(), wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i)
        EXPECT_TRUE(found[i] == wanted[i]) << "picture " << i << ": " << found[i].size() << " bytes, recorded "
                                           << wanted[i].size();
    EXPECT_EQ(decodeErrors(out), "");
    EXPECT_EQ(hevctest::frameHashes(out), hevctest::frameHashes(recording));
}

INSTANTIATE_TEST_SUITE_P(Layouts, BigPictures, testing::ValuesIn(kRepairs), [](const auto& info) {
    std::string name = info.param.fixture;
    for (const std::string& option : info.param.options) {
        name += '_';
        name += option.substr(1);
    }
    return name;
});

} // namespace
