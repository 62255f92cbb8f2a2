// Repaired movies keep the recording's exact frame timing: the time scale,
// every packet's time and duration, the stream duration and the start of the
// sound after the encoder's priming, as ffprobe reads them.

#include "support/run_vantrel.h"
#include "support/command_output.h"
#include "support/decoder_check.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct TimingCase {
    const char* name;
    const char* recording;  // NAME of NAME.rec.mov and NAME.broken.mov
    const char* reference;  // NAME of NAME.ref.mov
    // "-sim" on the reference itself: the movie written from its own index
    // keeps the reference's timing.
    bool simulated = false;
};

const TimingCase timingCases[] = {
    {"Rate23_976", "rate2398", "rate2398"},
    {"Rate29_97", "rate2997", "rate2997"},
    {"Rate47_952", "rate4795", "rate4795"},
    {"Rate59_94", "rate5994", "rate5994"},
    {"Rate25", "rate25", "rate25"},
    // The reference counts in milliseconds, where a 59.94 frame lasts 16 or
    // 17 units: the repaired movie gets a time scale that holds it exactly.
    {"Rate59_94FromMillisecondReference", "rate5994", "rate5994_ms"},
    {"Simulated23_976", "rate2398", "rate2398", true},
    {"Simulated29_97", "rate2997", "rate2997", true},
    {"Simulated59_94", "rate5994", "rate5994", true},
};

void PrintTo(const TimingCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string dataFile(const std::string& name, const char* kind)
{
    return std::string(VANTREL_TESTS_ROOT) + "/timing/data/" + name + "." + kind + ".mov";
}

std::string probe(const std::string& path, const std::string& arguments)
{
    return commandOutput("ffprobe -v error " + arguments + " -of compact=p=0 '" + path + "'");
}

std::string videoTiming(const std::string& path)
{
    return probe(path, "-select_streams v:0 -show_entries stream=time_base,duration_ts:packet=pts,dts,duration");
}

std::string firstAudioPts(const std::string& path)
{
    return probe(path, "-select_streams a:0 -read_intervals %+#1 -show_entries packet=pts");
}

}  // namespace

class FrameTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(FrameTiming, RepairedMovieTimesEveryPictureAndTheSoundAsTheRecording)
{
    if (commandOutput("command -v ffprobe").empty()) GTEST_SKIP() << "ffprobe not installed";
    const TimingCase& c = GetParam();
    ScratchDirectory dir;
    const std::string out = dir.file("repaired.mov");
    const std::string reference = dataFile(c.reference, "ref");
    const VantrelResult run = c.simulated
                                  ? runVantrel({"-i", reference, "-ref", reference, "-sim", "-o", out})
                                  : runVantrel({"-i", dataFile(c.recording, "broken"), "-ref", reference, "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string recording = c.simulated ? reference : dataFile(c.recording, "rec");
    const std::string expected = videoTiming(recording);
    ASSERT_NE(expected.find("duration="), std::string::npos) << expected;
    EXPECT_EQ(videoTiming(out), expected);
    const std::string audio = firstAudioPts(recording);
    ASSERT_EQ(audio.rfind("pts=-", 0), 0u) << audio;  // the recording starts after priming
    EXPECT_EQ(firstAudioPts(out), audio);
    EXPECT_EQ(decodeErrors(out), "");
}

INSTANTIATE_TEST_SUITE_P(Recordings, FrameTiming, ::testing::ValuesIn(timingCases),
                         [](const auto& info) { return std::string(info.param.name); });
