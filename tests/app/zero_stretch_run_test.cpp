// A stretch of zeros (or of one other byte value) inside a recording is
// passed over: the repair around it finds every picture and all the audio
// it finds without the stretch, and takes nothing from it.

#include "support/ffprobe.h"
#include "support/fixture_path.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"
#include "support/zero_stretch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct StretchCase {
    const char* name;
    // The recording, without ".rec.mov", ".broken.mov" and ".ref.mov".
    std::string recording;
    std::size_t size;
    std::uint8_t value;
    std::vector<std::string> options;
};

void PrintTo(const StretchCase& c, std::ostream* out)
{
    *out << c.name;
}

// Packets and duration of each stream, as ffprobe counts them.
std::string streamsOf(const std::string& movie)
{
    std::string streams;
    for (const ffprobe::Stream& stream : ffprobe::probe(movie, {"", false, ffprobe::Count::Packets}).streams)
        streams += stream.text("codec_type") + "," + stream.text("nb_read_packets") + "," + stream.text("duration") + "\n";
    return streams;
}

std::string repair(const ScratchDirectory& dir, const std::string& input, const std::string& ref, const StretchCase& c,
    const std::string& name)
{
    std::vector<std::string> arguments{"-i", input, "-ref", ref, "-o", dir.file(name)};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult run = runVantrel(arguments, dir.path().string());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return streamsOf(dir.file(name));
}

}  // namespace

class ZeroStretch : public testing::TestWithParam<StretchCase> {};

TEST_P(ZeroStretch, LeavesTheSamplesAroundItAndTakesNothingFromIt)
{
    const StretchCase& c = GetParam();
    ScratchDirectory dir;
    const std::string broken = testdata::fixture(c.recording, "broken");
    const std::string ref = testdata::fixture(c.recording, "ref");
    const std::string stretched = dir.file("stretched.mov");
    writeWithStretch(broken, stretched, middlePictureOffset(testdata::fixture(c.recording, "rec")), c.size, c.value);

    const std::string without = repair(dir, broken, ref, c, "without.mov");
    ASSERT_NE(without, "");
    EXPECT_EQ(repair(dir, stretched, ref, c, "with.mov"), without);
}

INSTANTIATE_TEST_SUITE_P(InsideRecordings, ZeroStretch,
    testing::Values(StretchCase{"aac_16KiB", "analysers/data/camera_aac", 16 << 10, 0, {}},
        StretchCase{"aac_1MiB", "analysers/data/camera_aac", 1 << 20, 0, {}},
        StretchCase{"aac_single_256KiB", "analysers/data/camera_aac", 256 << 10, 0, {"-single", "-aac"}},
        StretchCase{"aac_ones_64KiB", "analysers/data/camera_aac", 64 << 10, 0xFF, {}},
        StretchCase{"pcm_16KiB", "pcmnfd/data/camera_sowt", 16 << 10, 0, {}},
        StretchCase{"pcm_1MiB", "pcmnfd/data/camera_sowt", 1 << 20, 0, {}},
        StretchCase{"pcm_nfd_256KiB", "pcmnfd/data/camera_sowt", 256 << 10, 0, {"-nfd"}}),
    [](const auto& info) { return std::string(info.param.name); });
