// Bytes a failing card cannot give are read as zeros, and those zeros are
// no media: no sample holds one, and what comes back is the recording's own
// pictures and AAC frames outside the lost blocks, and PCM sound that keeps
// step with the pictures (a gap in both, never silence in one).

#include "support/failing_card_vantrel.h"
#include "support/ffprobe.h"
#include "support/fixture_path.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct UnreadableCase {
    const char* name;
    // The recording, without ".broken.mov" and ".ref.mov".
    std::string recording;
    std::vector<FailingBuffer::Range> bad;
    // The sound is PCM, which the movie chunks otherwise than the recording.
    bool pcm;
};

void PrintTo(const UnreadableCase& c, std::ostream* out)
{
    *out << c.name;
}

// The duration of the output's first stream of the kind ("v" or "a"), in seconds.
double streamDuration(const std::string& movie, const char* kind)
{
    return ffprobe::stream(movie, kind + std::string(":0")).real("duration");
}

// The device loses whole 4 KiB blocks.
FailingBuffer::Range lostBlocks(const FailingBuffer::Range& bad)
{
    return {bad.start / 4096 * 4096, (bad.end + 4095) / 4096 * 4096};
}

bool outside(std::uint64_t offset, std::uint64_t size, const std::vector<FailingBuffer::Range>& bad)
{
    for (const FailingBuffer::Range& range : bad) {
        const FailingBuffer::Range lost = lostBlocks(range);
        if (offset < lost.end && offset + size > lost.start) return false;
    }
    return true;
}

// The recording's packets of its first stream of the kind ("v" or "a") that
// lie wholly outside the lost blocks, by the recording's own index.
long long packetsOutside(const std::string& recording, const char* kind, const std::vector<FailingBuffer::Range>& bad)
{
    long long count = 0;
    for (const ffprobe::Packet& packet : ffprobe::packets(recording, kind + std::string(":0")))
        if (packet.pos >= 0 && outside(static_cast<std::uint64_t>(packet.pos), packet.size, bad)) ++count;
    return count;
}

long long packets(const std::string& movie, const char* kind)
{
    return ffprobe::count(movie, kind + std::string(":0"), ffprobe::Count::Packets);
}

}  // namespace

class UnreadableBytes : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableBytes, AreNoSampleAndSoundAndPictureKeepStep)
{
    const UnreadableCase& c = GetParam();
    ScratchDirectory scratch;
    const std::string output = scratch.file("repaired.mov");
    const std::string broken = testdata::fixture(c.recording, "broken");
    const std::string ref = testdata::fixture(c.recording, "ref");
    std::vector<const char*> arguments = {"vantrel", "-i", broken.c_str(), "-ref", ref.c_str(), "-o", output.c_str()};

    FailingCardVantrel vantrel(c.bad);
    testing::internal::CaptureStdout();
    const int exitCode = vantrel.run(static_cast<int>(arguments.size()), arguments.data());
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(exitCode, 0) << console;

    for (const FailingBuffer::Range& bad : c.bad) {
        const FailingBuffer::Range lost = lostBlocks(bad);
        for (const Sample& sample : vantrel.getSamples())
            EXPECT_TRUE(sample.offset + sample.size <= lost.start || sample.offset >= lost.end)
                << "sample at " << sample.offset << " size " << sample.size;
    }
    const std::string recording = testdata::fixture(c.recording, "rec");
    EXPECT_EQ(packets(output, "v"), packetsOutside(recording, "v", c.bad));
    if (c.pcm) {
        const double video = streamDuration(output, "v");
        const double audio = streamDuration(output, "a");
        const double rate = ffprobe::stream(output, "v:0").ratio("r_frame_rate");
        ASSERT_GT(rate, 0.0);
        EXPECT_LE(std::fabs(audio - video), 1.0 / rate + 1e-6) << "audio " << audio << " s, video " << video << " s";
    } else {
        EXPECT_EQ(packets(output, "a"), packetsOutside(recording, "a", c.bad));
    }
    // Pictures lost in the gap may leave the decoder warnings, never an error.
    const ProgramResult decoded = runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", output, "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.errors;
}

INSTANTIATE_TEST_SUITE_P(FailingCard, UnreadableBytes,
    testing::Values(UnreadableCase{"pcm_intact", "pcmnfd/data/camera_sowt", {}, true},
        UnreadableCase{"pcm_failing_range", "pcmnfd/data/camera_sowt", {{90000, 130000}}, true},
        UnreadableCase{"aac_intact", "analysers/data/camera_aac", {}, false},
        // The lost blocks hold 20 pictures and 36 AAC frames: 0.8 s and 0.768 s.
        UnreadableCase{"aac_failing_range", "analysers/data/camera_aac", {{30000, 50000}}, false}),
    [](const auto& info) { return std::string(info.param.name); });
