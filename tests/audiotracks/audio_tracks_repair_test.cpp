// Whole repairs of recordings whose audio the reference describes beyond its
// first track's sample entry (data/make-audiotracks.sh): mono AAC at 44.1 kHz
// in MP4, whose sample entry holds template values, and two PCM tracks after
// every picture. A real decoder judges every track.

#include "qt/read.h"
#include "qt/records.h"
#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/run_program.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The packets of audio stream `index`, one after the other.
std::vector<std::uint8_t> audioBytes(const std::string& movie, int index, const ScratchDirectory& scratch)
{
    const std::string out = scratch.file("audio" + std::to_string(index) + ".bin");
    runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", movie, "-map", "0:a:" + std::to_string(index), "-c",
        "copy", "-f", "data", out});
    return readFile(out);
}

// "channels,sample_rate" of audio stream `index` as ffprobe reads it.
std::string audioLayout(const std::string& movie, int index)
{
    const ffprobe::Stream audio = ffprobe::stream(movie, "a:" + std::to_string(index));
    return audio.text("channels") + "," + audio.text("sample_rate");
}

struct RepairCase {
    const char* name;
    const char* ext;
    std::vector<std::string> options;
    int audioTracks;
};

}  // namespace

class AudioTracksRepair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(AudioTracksRepair, EveryTrackComesBackWholeAndDecodes)
{
    REQUIRE_FFMPEG();
    const RepairCase& c = GetParam();
    ScratchDirectory scratch;
    const std::string name = "audiotracks/data/" + std::string(c.name) + "." + c.ext;
    const std::string rec = testdata::fixture(name, "rec");
    const std::string out = scratch.file(std::string("repaired.") + c.ext);
    std::vector<std::string> arguments = {"-i", testdata::fixture(name, "broken"), "-ref",
                                          testdata::fixture(name, "ref"), "-o", out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(runVantrel(arguments, scratch.file("")).exitCode, 0);

    EXPECT_EQ(decodeErrors(out), "");
    EXPECT_EQ(packetCount(out), packetCount(rec));
    EXPECT_EQ(packetCount(out, "a:" + std::to_string(c.audioTracks)), -1) << "no further audio track";
    for (int track = 0; track < c.audioTracks; ++track) {
        SCOPED_TRACE(track);
        const std::vector<std::uint8_t> expected = audioBytes(rec, track, scratch);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(audioBytes(out, track, scratch) == expected);
        EXPECT_EQ(audioLayout(out, track), audioLayout(rec, track));
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, AudioTracksRepair,
    ::testing::Values(RepairCase{"mono44_aac", "mp4", {"-single", "-aac"}, 1},
                      RepairCase{"two_sowt", "mov", {"-single", "-pcm"}, 2},
                      RepairCase{"two_sowt", "mov", {"-single"}, 2},
                      // "at" limits the tracks written: the first keeps its own audio.
                      RepairCase{"two_sowt", "mov", {"-single", "-at", "1"}, 1}));

// The written sample entry says what the AudioSpecificConfig says, not the
// template 2 channels of the MP4 sample entry it was read from.
TEST(AudioTracksRepairEntry, AacSampleEntryHoldsTheConfiguredChannels)
{
    ScratchDirectory scratch;
    const std::string name = "audiotracks/data/mono44_aac.mp4";
    const std::string out = scratch.file("repaired.mp4");
    ASSERT_EQ(runVantrel({"-i", testdata::fixture(name, "broken"), "-ref", testdata::fixture(name, "ref"), "-o", out,
                          "-single", "-aac"},
                         scratch.file(""))
                  .exitCode,
              0);
    QTFile* file = QTOpen(out, 0, true);
    ASSERT_NE(file, nullptr);
    ASSERT_GE(file->audioTrackCount, 1u);
    EXPECT_EQ(file->audioTracks[0]->channels, 1);
    EXPECT_EQ(file->audioTracks[0]->sampleRate, 44100u);
    QTClose(file);
}
