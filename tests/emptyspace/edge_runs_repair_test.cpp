// A run of one byte value in front of a recording or behind it (the slack
// of a card's cluster, space reserved and never written) is never sound,
// however short: the sound of each clip lasts as long as its pictures, to
// within one reference chunk. Digital silence between the pictures, where
// the reference puts sound, stays sound.

#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/recording_packets.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Layout {
    Before,         // the run, then the recording without its index
    After,          // the recording without its index, then the run
    Between,        // two whole recordings with the run between them
    SilenceInside,  // two audio chunks halfway through the recording made the run's value
};

struct Case {
    const char* name;
    const char* recording;  // as testdata::fixture names it
    Layout layout;
    std::uint8_t value;
    std::size_t bytes;
    std::vector<std::string> options;
    int clips;
    // A line the run must log; empty: no line may say sound was left out;
    // null: either (the PCM walk finds no chunk in the run).
    const char* line;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The audio packets of the recording halfway through it, set to `value`.
Bytes withSilenceInside(const std::string& recording, std::uint8_t value)
{
    Bytes bytes = withoutIndex(readFile(recording));
    const std::vector<ffprobe::Packet> audio = ffprobe::packets(recording, "a:0");
    for (std::size_t k = audio.size() / 2; k < audio.size() / 2 + 2; ++k)
        std::fill_n(bytes.begin() + audio[k].pos, audio[k].size, value);
    return bytes;
}

Bytes input(const Case& c)
{
    const std::string recording = testdata::fixture(c.recording, "rec");
    const Bytes run(c.bytes, c.value);
    switch (c.layout) {
    case Layout::Before: return joined({run, withoutIndex(readFile(recording))});
    case Layout::After: return joined({withoutIndex(readFile(recording)), run});
    case Layout::Between: return joined({readFile(recording), run, readFile(recording)});
    case Layout::SilenceInside: return withSilenceInside(recording, c.value);
    }
    return {};
}

// The longest audio chunk of the reference, in seconds.
double referenceChunkSeconds(const std::string& reference)
{
    std::int64_t longest = 0;
    for (const ffprobe::Packet& packet : ffprobe::packets(reference, "a:0"))
        longest = std::max(longest, packet.duration.value_or(0));
    return static_cast<double>(longest) * ffprobe::stream(reference, "a:0").ratio("time_base");
}

double duration(const std::string& movie, const std::string& stream)
{
    return ffprobe::stream(movie, stream).real("duration");
}

std::string clipName(int k)
{
    return k == 0 ? "repaired.mov" : "repaired_" + std::to_string(k) + ".mov";
}

class EdgeRuns : public testing::TestWithParam<Case> {};

TEST_P(EdgeRuns, AreNoSound)
{
    REQUIRE_FFMPEG();
    const Case& c = GetParam();
    ScratchDirectory dir;
    const std::string recording = testdata::fixture(c.recording, "rec");
    const std::string reference = testdata::fixture(c.recording, "ref");
    std::vector<std::string> arguments{"-i", dir.write("input.mov", input(c)), "-ref", reference, "-o",
        dir.file("repaired.mov")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult run = runVantrel(arguments, dir.path().string());

    ASSERT_EQ(run.exitCode, 0) << run.output;
    if (c.line && *c.line) {
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
    } else if (c.line) {
        EXPECT_EQ(run.output.find("one byte value"), std::string::npos) << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file(clipName(c.clips)))) << "more clips than recordings";
    const std::vector<VideoPacket> pictures = videoPackets(recording);
    const double chunk = referenceChunkSeconds(reference);
    ASSERT_GT(chunk, 0.0);
    for (int k = 0; k < c.clips; ++k) {
        const std::string clip = dir.file(clipName(k));
        ASSERT_TRUE(std::filesystem::exists(clip)) << clip;
        EXPECT_EQ(videoPackets(clip), pictures) << clip;
        EXPECT_EQ(decodeErrors(clip), "") << clip;
        EXPECT_NEAR(duration(clip, "a:0"), duration(clip, "v:0"), chunk + 1e-6) << clip;
    }
    if (c.layout == Layout::SilenceInside) {
        EXPECT_EQ(packetCount(dir.file(clipName(0)), "a:0"), packetCount(recording, "a:0"));
    }
}

const char* const kLeftBefore = "before the first picture is one byte value: left out";
const char* const kLeftAfter = "after the last picture is one byte value: left out";
const char* const kSowt = "h264_nobframes_sowt.mov";
const char* const kCamera = "pcmnfd/data/camera_sowt.mov";
const std::vector<std::string> kSinglePcm{"-single", "-pcm"};
const std::vector<std::string> kPcm{"-pcm"};

const Case kCases[] = {
    // Cluster slack in front of a recording, shorter than any empty space.
    {"ZerosBefore", kSowt, Layout::Before, 0x00, 256 << 10, kSinglePcm, 1, kLeftBefore},
    {"ErasedBefore", kSowt, Layout::Before, 0xFF, 256 << 10, kSinglePcm, 1, kLeftBefore},
    {"ZerosBeforeWithPcm", kCamera, Layout::Before, 0x00, 256 << 10, kPcm, 1, kLeftBefore},
    {"NearlyEmptySpaceBefore", kCamera, Layout::Before, 0x00, 1000 << 10, kPcm, 1, kLeftBefore},
    {"ZerosAfter", kSowt, Layout::After, 0x00, 256 << 10, kSinglePcm, 1, kLeftAfter},
    {"ErasedAfter", kCamera, Layout::After, 0xFF, 256 << 10, kPcm, 1, kLeftAfter},
    // The second clip starts with its first picture, not with the slack.
    {"SlackBetweenRecordings", kSowt, Layout::Between, 0x00, 100 << 10, {"-single", "-pcm", "-nfd"}, 2,
     kLeftBefore},
    {"SlackBetweenCameraRecordings", kCamera, Layout::Between, 0x00, 100 << 10, {"-pcm", "-nfd"}, 2, nullptr},
    // A muted stretch of the recording between its pictures.
    {"SilenceInside", kSowt, Layout::SilenceInside, 0x00, 0, kSinglePcm, 1, ""},
    {"SilenceInsideCamera", kCamera, Layout::SilenceInside, 0x00, 0, kPcm, 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Inputs, EdgeRuns, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
