// Whole repairs of broken start-code movies (MPEG-2 and XDCAM, MPEG-4 Part 2,
// Motion JPEG) with a short reference, judged by ffmpeg against the intact
// recording: every picture comes back byte for byte, the movie decodes
// cleanly to the recording's frames in presentation order, and the audio
// between the pictures is the recording's.

#include "pcmnfd/repair_runs.h"
#include "support/fixture_path.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using namespace pcmtest;

namespace {

using testdata::fixture;

// The hash column of every framemd5 line of a command's output (side data
// of a packet follows it).
std::vector<std::string> hashes(const std::string& command)
{
    std::vector<std::string> result;
    std::istringstream in(commandOutput(command + " 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 6 && std::getline(fields, field, ','); ++i) {}
        result.push_back(field);
    }
    return result;
}

// The stored packets of a stream kind ("v", "a"), in file order.
std::vector<std::string> packets(const std::string& movie, const std::string& kind)
{
    return hashes("ffmpeg -v error -i '" + movie + "' -map 0:" + kind + " -c copy -f framemd5 -");
}

// The decoded video frames, in presentation order.
std::vector<std::string> frames(const std::string& movie)
{
    return hashes("ffmpeg -v error -i '" + movie + "' -map 0:v -f framemd5 -");
}

// The decoded sound as 16-bit samples.
std::string sound(const std::string& movie)
{
    return commandOutput("ffmpeg -v error -i '" + movie + "' -map 0:a -f s16le -c:a pcm_s16le - 2>/dev/null");
}

enum class Audio { Pcm, Aac };

struct RepairCase {
    const char* name;
    const char* ext;
    const char* analyser;
    std::vector<std::string> options;
    Audio audio;
    // The share of the recording's PCM sound that must come back, in
    // percent; AAC comes back whole.
    int audioPercent;
};

void PrintTo(const RepairCase& c, std::ostream* out)
{
    *out << c.name << "." << c.ext;
}

class StartCodeRepair : public testing::TestWithParam<RepairCase> {};

TEST_P(StartCodeRepair, PicturesAndAudioComeBack)
{
    REQUIRE_FFMPEG();
    const RepairCase& c = GetParam();
    ScratchDirectory scratch;
    const std::string out = scratch.file(std::string("repaired.") + c.ext);
    std::vector<std::string> arguments = {
        "-i", fixture(c.name + std::string(".") + c.ext, "broken"), "-ref", fixture(c.name + std::string(".") + c.ext, "ref"), "-o", out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult run = runVantrel(arguments, scratch.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(std::string("using analyser: ") + c.analyser + "\n"), std::string::npos);

    const std::string recording = fixture(c.name + std::string(".") + c.ext, "rec");
    EXPECT_EQ(decodeErrors(out), "");
    const std::vector<std::string> wantedPackets = packets(recording, "v");
    ASSERT_FALSE(wantedPackets.empty());
    EXPECT_EQ(packets(out, "v"), wantedPackets);
    EXPECT_EQ(frames(out), frames(recording));

    if (c.audio == Audio::Pcm) {
        const std::string wanted = sound(recording);
        const std::string found = sound(out);
        EXPECT_NE(wanted.find(found), std::string::npos) << "the audio found is not a stretch of the recording's";
        EXPECT_GE(found.size() * 100, wanted.size() * c.audioPercent) << found.size() << " of " << wanted.size();
        return;
    }
    // Every AAC packet once, in the recording's order.
    EXPECT_EQ(packets(out, "a"), packets(recording, "a"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StartCodeRepair,
    testing::Values(RepairCase {"xdcam_1080p25_twos", "mov", "MPEG2Analyser", {}, Audio::Pcm, 100},
        RepairCase {"xdcam_1080p24_sowt", "mov", "MPEG2Analyser", {}, Audio::Pcm, 100},
        RepairCase {"mpeg2_mpg2_twos", "mov", "MPEG2Analyser", {}, Audio::Pcm, 100},
        RepairCase {"mpeg2_aac", "mp4", "MPEG2Analyser", {}, Audio::Aac, 100},
        RepairCase {"mpeg4_aac", "mov", "MP4VAnalyser", {}, Audio::Aac, 100},
        RepairCase {"mpeg4_aac", "mp4", "MP4VAnalyser", {}, Audio::Aac, 100},
        RepairCase {"mpeg4_bframes_aac", "mov", "MP4VAnalyser", {}, Audio::Aac, 100},
        // The audio after the last frame (one chunk of 30) is not between frames.
        RepairCase {"mjpeg_twos", "mov", "JPEGAnalyser", {}, Audio::Pcm, 96},
        RepairCase {"mjpeg_sowt", "mov", "JPEGAnalyser", {}, Audio::Pcm, 96}),
    [](const testing::TestParamInfo<RepairCase>& info) {
        return std::string(info.param.name) + "_" + info.param.ext;
    });

} // namespace

namespace {

std::string readWhole(const std::string& path)
{
    return commandOutput("cat '" + path + "'");
}

} // namespace

// A card holding a complete MPEG-4 recording and then a broken one, repaired
// with option "nfd": the VOP still open when the second recording is detected
// belongs to the first clip, which keeps every picture.
TEST(StartCodeNewClip, TheOpenPictureEndsTheFirstClip)
{
    REQUIRE_FFMPEG();
    ScratchDirectory scratch;
    const std::string card = scratch.file("card.mov");
    {
        std::ofstream out(card, std::ios::binary);
        out << readWhole(fixture("mpeg4_aac", "rec")) << readWhole(fixture("mpeg4_aac", "broken"));
    }
    const std::string out = scratch.file("repaired.mov");
    const VantrelResult run =
        runVantrel({"-i", card, "-ref", fixture("mpeg4_aac", "ref"), "-o", out, "-nfd"}, scratch.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_EQ(linesStartingWith(run.output, "[INFO] next clip: ").size(), 1u) << run.output;
    const std::vector<std::string> recorded = packets(fixture("mpeg4_aac", "rec"), "v");
    for (const std::string& clip : {out, scratch.file("repaired_1.mov")}) {
        SCOPED_TRACE(clip);
        EXPECT_EQ(decodeErrors(clip), "");
        EXPECT_EQ(packets(clip, "v").size(), recorded.size());
    }
}
