// Repaired movies keep the recording's exact frame timing: the time scale,
// every packet's time and duration, the stream duration and the start of the
// sound after the encoder's priming, as ffprobe reads them.

#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/fixture_path.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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

const std::string kData = "timing/data/";

std::string shown(const std::optional<std::int64_t>& time)
{
    return time ? std::to_string(*time) : "N/A";
}

// The video's time base and length, and every packet's times and duration.
std::string videoTiming(const std::string& path)
{
    const ffprobe::Probe video = ffprobe::probe(path, {"v:0", true});
    std::string text;
    for (const ffprobe::Stream& stream : video.streams)
        text += "time_base=" + stream.text("time_base") + " duration_ts=" + stream.text("duration_ts") + "\n";
    for (const ffprobe::Packet& packet : video.packets)
        text += "pts=" + shown(packet.pts) + " dts=" + shown(packet.dts) + " duration=" + shown(packet.duration) + "\n";
    return text;
}

std::optional<std::int64_t> firstAudioPts(const std::string& path)
{
    const std::vector<ffprobe::Packet> audio = ffprobe::packets(path, "a:0");
    return audio.empty() ? std::nullopt : audio.front().pts;
}

}  // namespace

class FrameTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(FrameTiming, RepairedMovieTimesEveryPictureAndTheSoundAsTheRecording)
{
    REQUIRE_FFMPEG();
    const TimingCase& c = GetParam();
    ScratchDirectory dir;
    const std::string out = dir.file("repaired.mov");
    const std::string reference = testdata::fixture(kData + c.reference, "ref");
    const std::string broken = testdata::fixture(kData + c.recording, "broken");
    const VantrelResult run = c.simulated ? runVantrel({"-i", reference, "-ref", reference, "-sim", "-o", out})
                                          : runVantrel({"-i", broken, "-ref", reference, "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string recording = c.simulated ? reference : testdata::fixture(kData + c.recording, "rec");
    const std::string expected = videoTiming(recording);
    ASSERT_NE(expected.find("duration="), std::string::npos) << expected;
    EXPECT_EQ(videoTiming(out), expected);
    const std::optional<std::int64_t> audio = firstAudioPts(recording);
    ASSERT_TRUE(audio.has_value());
    ASSERT_LT(*audio, 0);  // the recording starts after priming
    EXPECT_EQ(firstAudioPts(out), audio);
    EXPECT_EQ(decodeErrors(out), "");
}

INSTANTIATE_TEST_SUITE_P(Recordings, FrameTiming, ::testing::ValuesIn(timingCases),
                         [](const auto& info) { return std::string(info.param.name); });
