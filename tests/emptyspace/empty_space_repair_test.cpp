// Empty space (zeros, the 0xFF of erased flash), noise and index atoms
// among a recording's bytes never become part of a movie: every picture of
// the recording comes back and its sound lasts as long as its pictures, two
// recordings are two clips with new-clip detection, and noise alone gives
// no movie at all.

#include "support/cpu_count_runs.h"
#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/recording_packets.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sched.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Far longer than any silence a recording writes, far shorter than a card's erased space.
constexpr std::size_t kEmptyBytes = 4 << 20;
constexpr std::size_t kNoiseBytes = 16 << 20;
// More than the AAC search looks past the last H.264 run before it walks
// every candidate ahead, and back behind the runs of the next recording.
constexpr std::size_t kNoiseAroundBytes = 5 << 20;

enum class Input {
    ZerosAfter,     // the recording cut at its index, then zeros
    ErasedAfter,    // the same with 0xFF
    ZerosInside,    // zeros between two packets halfway through
    ErasedBetween,  // two whole recordings with erased space between them
    NoiseAround,    // random bytes, the recording cut at its index, again both
    PatternAround,  // the same with a repeated packet for the random bytes
    Random,         // random bytes alone
    Pattern,        // one 188-byte packet of random bytes, repeated
    FaststartFree,  // index first, renamed free, cut at 70%
    ThreeCopies,    // three whole recordings back to back
};

struct Case {
    const char* name;
    Input input;
    // The recording and its reference, as testdata::fixture names them.
    const char* recording;
    std::vector<std::string> options;
    // Clips written; 0: none, exit code 1 and "no sample was found".
    int clips;
    // Whether the sound is checked: it lasts as long as the pictures, or
    // (cut recordings) every audio packet before the cut comes back. Not
    // where the AAC walk between pictures loses frames of its own accord
    // (H.265 + AAC, "-single -aac"): there only the video is judged.
    bool soundChecked = true;
};

std::string ref(const Case& c)
{
    return testdata::fixture(c.recording, "ref");
}

std::string rec(const Case& c)
{
    return testdata::fixture(c.recording, "rec");
}

Bytes filled(std::size_t size, std::uint8_t value)
{
    return Bytes(size, value);
}

Bytes randomBytes(std::size_t size, unsigned seed = 38)
{
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

Bytes patternBytes(std::size_t size, unsigned seed = 38)
{
    const Bytes packet = randomBytes(188, seed);
    Bytes bytes;
    while (bytes.size() + packet.size() <= size) bytes.insert(bytes.end(), packet.begin(), packet.end());
    return bytes;
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Where a packet halfway through the recording begins.
std::size_t middlePacket(const std::string& movie)
{
    const std::vector<ffprobe::Packet> packets = ffprobe::packets(movie);
    return static_cast<std::size_t>(packets.at(packets.size() / 2).pos);
}

// The packets of `streams` that lie whole in the first `size` bytes.
std::size_t packetsWithin(const std::string& movie, const std::string& streams, std::size_t size)
{
    std::size_t kept = 0;
    for (const ffprobe::Packet& packet : ffprobe::packets(movie, streams))
        if (static_cast<std::size_t>(packet.pos) + packet.size <= size) ++kept;
    return kept;
}

// The recording as a faststart movie whose index an editor renamed, cut at 70%.
Bytes faststartFree(const std::string& movie)
{
    Bytes bytes = readFile(movie);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t moov = text.find("moov");
    EXPECT_LT(moov, text.find("mdat"));
    std::copy_n("free", 4, bytes.begin() + static_cast<std::ptrdiff_t>(moov));
    bytes.resize(bytes.size() * 7 / 10);
    return bytes;
}

double duration(const std::string& movie, const std::string& stream)
{
    return ffprobe::stream(movie, stream).real("duration");
}

std::string clipName(int k)
{
    return k == 0 ? "repaired.mov" : "repaired_" + std::to_string(k) + ".mov";
}

class EmptySpaceRepair : public testing::TestWithParam<Case> {};

TEST_P(EmptySpaceRepair, OnlyTheRecordingComesBack)
{
    REQUIRE_FFMPEG();
    const Case& c = GetParam();
    ScratchDirectory dir;
    const Bytes recording = withoutIndex(readFile(rec(c)));
    Bytes input;
    switch (c.input) {
    case Input::ZerosAfter: input = joined({recording, filled(kEmptyBytes, 0)}); break;
    case Input::ErasedAfter: input = joined({recording, filled(kEmptyBytes, 0xFF)}); break;
    case Input::ZerosInside: {
        const auto middle = static_cast<std::ptrdiff_t>(middlePacket(rec(c)));
        input = joined({Bytes(recording.begin(), recording.begin() + middle), filled(kEmptyBytes, 0),
            Bytes(recording.begin() + middle, recording.end())});
        break;
    }
    case Input::ErasedBetween:
        input = joined({readFile(rec(c)), filled(kEmptyBytes, 0xFF), readFile(rec(c))});
        break;
    case Input::NoiseAround: {
        const Bytes noise = randomBytes(kNoiseAroundBytes);
        input = joined({noise, recording, noise, recording});
        break;
    }
    case Input::PatternAround: {
        // A packet with one head the AAC rules admit and FAAD2 decodes no
        // frame from: its candidates are settled a whole stretch of
        // repeated packets at a time, never past the recording.
        const Bytes pattern = patternBytes(kNoiseAroundBytes, 27);
        input = joined({pattern, recording, pattern, recording});
        break;
    }
    case Input::Random: input = randomBytes(kNoiseBytes); break;
    case Input::Pattern: input = patternBytes(kNoiseBytes); break;
    case Input::FaststartFree: input = faststartFree(rec(c)); break;
    case Input::ThreeCopies: input = joined({readFile(rec(c)), readFile(rec(c)), readFile(rec(c))}); break;
    }
    std::vector<std::string> arguments{"-i", dir.write("input.mov", input), "-ref", ref(c), "-o",
        dir.file("repaired.mov")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult run = runVantrel(arguments, dir.path().string());

    if (c.clips == 0) {
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("no sample was found"), std::string::npos) << run.output;
        // Not even sound that is then left out: noise decodes as an AAC frame now and then, never as a run.
        EXPECT_EQ(run.output.find("AAC c at"), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("repaired.mov")));
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file(clipName(c.clips)))) << "more clips than recordings";
    // One clip per recording; without new-clip detection two recordings are one clip.
    const bool twoRecordings =
        c.input == Input::ErasedBetween || c.input == Input::NoiseAround || c.input == Input::PatternAround;
    const int recordingsPerClip = twoRecordings && c.clips == 1 ? 2 : 1;
    const std::vector<VideoPacket> recorded = videoPackets(rec(c));
    std::vector<VideoPacket> expected;
    for (int k = 0; k < recordingsPerClip; ++k) expected.insert(expected.end(), recorded.begin(), recorded.end());
    if (c.input == Input::FaststartFree) expected.resize(packetsWithin(rec(c), "v:0", input.size()));
    const double frame = 1.0 / ffprobe::stream(rec(c), "v:0").ratio("avg_frame_rate");
    for (int k = 0; k < c.clips; ++k) {
        const std::string clip = dir.file(clipName(k));
        ASSERT_TRUE(std::filesystem::exists(clip)) << clip;
        std::vector<VideoPacket> found = videoPackets(clip);
        // The cut may leave a last picture that ends inside the next one's bytes.
        if (c.input == Input::FaststartFree && found.size() == expected.size() + 1) found.pop_back();
        EXPECT_EQ(found, expected) << clip;
        if (!c.soundChecked) {
            EXPECT_EQ(decodeErrors(clip, {"-an"}), "") << clip;
            continue;
        }
        EXPECT_EQ(decodeErrors(clip), "") << clip;
        if (c.input == Input::FaststartFree)
            // The cut ends the sound early: every audio packet it holds comes back.
            EXPECT_GE(packetCount(clip, "a:0"), packetsWithin(rec(c), "a:0", input.size())) << clip;
        else {
            // Each recording's sound may end up to a picture past its own
            // pictures (its last AAC frame whole, as the reference presents
            // its sound): never more, so no noise became sound.
            EXPECT_NEAR(duration(clip, "a:0"), duration(clip, "v:0"), recordingsPerClip * frame + 1e-6) << clip;
            if (ffprobe::stream(rec(c), "a:0").text("codec_name") == "aac") {
                EXPECT_EQ(packetCount(clip, "a:0"), recordingsPerClip * packetCount(rec(c), "a:0")) << clip;
            }
        }
    }
}

const std::vector<std::string> kNone{};

std::vector<Case> cases()
{
    const char* sowt = "pcmnfd/data/camera_sowt.mov";
    const char* aac = "h264_nobframes_aac.mov";
    std::vector<Case> all;
    const std::vector<std::vector<std::string>> pcmOptions{{}, {"-pcm"}, {"-nfd"}, {"-pcm", "-nfd"}};
    for (const auto& options : pcmOptions) {
        all.push_back({"zeros_after", Input::ZerosAfter, sowt, options, 1});
        all.push_back({"zeros_inside", Input::ZerosInside, sowt, options, 1});
        const bool nfd = !options.empty() && options.back() == "-nfd";
        all.push_back({"erased_between", Input::ErasedBetween, sowt, options, nfd ? 2 : 1});
    }
    all.push_back({"erased_after", Input::ErasedAfter, sowt, {"-pcm"}, 1});
    all.push_back({"erased_after", Input::ErasedAfter, sowt, {}, 1});
    const char* faststart = "emptyspace/data/faststart.mp4";
    all.push_back({"zeros_after", Input::ZerosAfter, aac, {"-single"}, 1});
    all.push_back({"zeros_after", Input::ZerosAfter, aac, {"-single", "-aac"}, 1});
    all.push_back({"faststart_free", Input::FaststartFree, faststart, {"-single"}, 1});
    all.push_back({"faststart_free", Input::FaststartFree, faststart, {"-single", "-aac"}, 1, false});
    const std::vector<std::vector<std::string>> noiseOptions{
        {}, {"-single"}, {"-aac"}, {"-single", "-aac"}, {"-nfd"}, {"-single", "-nfd"}};
    for (const auto& options : noiseOptions) {
        all.push_back({"random", Input::Random, aac, options, 0});
        all.push_back({"pattern", Input::Pattern, aac, options, 0});
    }
    all.push_back({"random", Input::Random, sowt, {"-pcm"}, 0});
    all.push_back({"pattern", Input::Pattern, sowt, {"-pcm"}, 0});
    // A camera's AAC chunks of two frames: half a chunk is one frame.
    const char* cameraAac = "analysers/data/camera_aac.mov";
    for (const auto& options : {std::vector<std::string>{"-aac"}, std::vector<std::string>{"-single", "-aac"}}) {
        all.push_back({"random", Input::Random, cameraAac, options, 0});
        all.push_back({"pattern", Input::Pattern, cameraAac, options, 0});
    }
    // Every AAC frame of both recordings, whether its walk was done ahead
    // behind the H.264 runs, at every candidate in the noise, or by the scan.
    all.push_back({"noise_around", Input::NoiseAround, cameraAac, {"-aac"}, 1});
    all.push_back({"noise_around", Input::NoiseAround, aac, {"-single", "-aac"}, 1});
    all.push_back({"pattern_around", Input::PatternAround, cameraAac, {"-aac"}, 1});
    all.push_back({"pattern_around", Input::PatternAround, aac, {"-single", "-aac"}, 1});
    all.push_back({"three_copies", Input::ThreeCopies, "emptyspace/data/hevc_camera.mov", {"-nfd"}, 3, false});
    return all;
}

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.name + std::string("_") + std::to_string(info.index);
    for (const std::string& option : info.param.options) name += "_" + option.substr(1);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, EmptySpaceRepair, testing::ValuesIn(cases()), caseName);

// The AAC search shares its searches and walks with the pool's threads as
// the CPUs the process may use allow (one pool thread on one or two CPUs,
// several on more): what it finds never depends on them. Noise around two
// recordings gives the same log and the same movie on one CPU, two and all.
class CpuCounts : public testing::TestWithParam<Case> {};

TEST_P(CpuCounts, SameLogAndMovieOnOneTwoAndAllCpus)
{
    const Case& c = GetParam();
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU";
    ScratchDirectory dir;
    const Bytes noise = randomBytes(kNoiseAroundBytes);
    const Bytes recording = withoutIndex(readFile(rec(c)));
    std::vector<std::string> arguments{"-i", dir.write("input.mov", joined({noise, recording, noise, recording})),
        "-ref", ref(c), "-o", dir.file("repaired.mov")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const std::vector<std::string> outcomes =
        outcomesOnOneTwoAndAllCpus(arguments, dir.path().string(), dir.file("repaired.mov"));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0] == outcomes[1]) << "one CPU and two";
    EXPECT_TRUE(outcomes[0] == outcomes[2]) << "one CPU and all";
}

INSTANTIATE_TEST_SUITE_P(NoiseAround, CpuCounts,
    testing::Values(Case {"camera_aac", Input::NoiseAround, "analysers/data/camera_aac.mov", {"-aac"}, 1},
        Case {"nobframes_aac", Input::NoiseAround, "h264_nobframes_aac.mov", {"-single", "-aac"}, 1}),
    caseName);

} // namespace
