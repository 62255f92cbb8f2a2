// Recordings whose pictures are shown in another order than they are
// decoded (interlaced frames, field pairs, every picture order count type)
// come back with every picture at the time the recording shows it, up to
// one shift of the whole movie, and a decoder shows every picture: after
// the loss of the index, after a cut inside a picture, and as the second of
// two recordings in one file.

#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/recording_packets.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Recording {
    const char* name;  // NAME of pictureorder/data/NAME.rec.mov and NAME.ref.mov
    std::vector<std::string> options;
};

const Recording kRecordings[] = {
    // x264 interlaced: MBAFF frames whose order count is the earlier field's.
    {"mbaff1080i_twos", {"-single", "-pcm"}},
    {"mbaff480i_twos", {"-single", "-pcm"}},
    {"mbaff480i_aac", {}},
    // Order counts that step by one a frame (Apple's encoders), not two.
    {"poc1_twos", {"-single", "-pcm"}},
    {"poc1_aac", {}},
    // x264 without B pictures: picture order count type 2.
    {"poc2_twos", {"-single", "-pcm"}},
    {"poc2_aac", {}},
    // Field pictures, two to a sample, with type 0 (wrapping LSB) and type 1.
    {"paff_poc0_twos", {"-single"}},
    {"paff_poc1_twos", {"-single"}},
};

enum class Damage {
    IndexLost,         // the recording cut at its moov
    CutInsidePicture,  // and cut again in the middle of a picture halfway through
    SecondRecording,   // behind the whole recording (moov and all) in one file, with "-nfd"
};

struct Case {
    Recording recording;
    Damage damage;
};

const char* damageName(Damage damage)
{
    switch (damage) {
    case Damage::IndexLost: return "IndexLost";
    case Damage::CutInsidePicture: return "CutInsidePicture";
    case Damage::SecondRecording: return "SecondRecording";
    }
    return "";
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.recording.name << "_" << damageName(c.damage);
}

std::string fixture(const Recording& recording, const char* part)
{
    return testdata::fixture("pictureorder/data/" + std::string(recording.name) + ".mov", part);
}

// The recording's video packets that lie wholly before `end`.
std::size_t packetsBefore(const std::string& movie, std::uint64_t end)
{
    std::size_t count = 0;
    for (const ffprobe::Packet& packet : ffprobe::packets(movie, "v:0"))
        if (packet.pos >= 0 && static_cast<std::uint64_t>(packet.pos) + packet.size <= end) ++count;
    return count;
}

// Every picture decodes, without a complaint, at the time the movie gives it.
void expectEveryPictureShown(const std::string& movie)
{
    EXPECT_EQ(decodeErrors(movie), "") << movie;
    EXPECT_EQ(decodedFrames(movie), packetCount(movie)) << movie;
}

class PresentationOrder : public testing::TestWithParam<Case> {};

TEST_P(PresentationOrder, EveryPictureIsShownWhenTheRecordingShowsIt)
{
    REQUIRE_FFMPEG();
    const Case& c = GetParam();
    const std::string recording = fixture(c.recording, "rec");
    const std::string reference = fixture(c.recording, "ref");
    ScratchDirectory dir;
    Bytes broken = withoutIndex(readFile(recording));
    std::vector<VideoPacket> wanted = videoPackets(recording);
    if (c.damage == Damage::CutInsidePicture) {
        broken.resize(insidePictureHalfway(recording, broken.size()));
        wanted.resize(packetsBefore(recording, broken.size()));
    }
    if (c.damage == Damage::SecondRecording) {
        Bytes card = readFile(recording);
        card.insert(card.end(), broken.begin(), broken.end());
        broken = card;
    }
    const std::string out = dir.file("repaired.mov");
    std::vector<std::string> arguments{"-i", dir.write("broken.mov", broken), "-ref", reference, "-o", out};
    arguments.insert(arguments.end(), c.recording.options.begin(), c.recording.options.end());
    if (c.damage == Damage::SecondRecording) arguments.push_back("-nfd");
    const VantrelResult run = runVantrel(arguments, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;

    std::string clip = out;
    if (c.damage == Damage::SecondRecording) {
        EXPECT_EQ(videoPackets(out), wanted);
        expectEveryPictureShown(out);
        clip = dir.file("repaired_1.mov");
    }
    ASSERT_GT(wanted.size(), 1u);
    EXPECT_EQ(videoPackets(clip), wanted);
    expectEveryPictureShown(clip);
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const Recording& recording : kRecordings)
        for (Damage damage : {Damage::IndexLost, Damage::CutInsidePicture, Damage::SecondRecording})
            cases.push_back({recording, damage});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Recordings, PresentationOrder, testing::ValuesIn(allCases()),
    [](const testing::TestParamInfo<Case>& info) {
        return std::string(info.param.recording.name) + "_" + damageName(info.param.damage);
    });

}  // namespace
