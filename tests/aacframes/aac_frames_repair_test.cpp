// Whole repairs of AAC recordings whose loudness differs from their
// reference's (data/make-aacframes.sh): mono at 22.05, 44.1 and 48 kHz,
// stereo at 32 kHz and 5.1 beside H.264, mono beside H.265, in ffmpeg's
// interleave and in a camera layout, each with a quieter and a louder
// reference; an AAC track beside a PCM track; AAC as ffmpeg writes it by
// default (a fill element in frames 0 and 256) beside H.264, H.265, MPEG-4
// Part 2 and MPEG-2, and quiet mono AAC that
// outlasts the pictures. Every AAC and PCM frame comes
// back byte for byte in its own track, first and last included, every
// picture too, and a real decoder plays the repair.

#include "support/decoder_check.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/run_program.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The packets of `stream`, one after the other.
std::vector<std::uint8_t> streamBytes(const std::string& movie, const std::string& stream, const std::string& out)
{
    runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", movie, "-map", "0:" + stream, "-c", "copy", "-f",
        "data", out});
    return readFile(out);
}

struct AacCase {
    const char* name;
    const char* ext;
    // "ref": a reference quieter than the recording; "loudref": louder.
    const char* reference;
    std::vector<std::string> options;
};

} // namespace

class AacFramesRepair : public ::testing::TestWithParam<AacCase> {};

TEST_P(AacFramesRepair, EveryFrameAndPictureComesBack)
{
    REQUIRE_FFMPEG();
    const AacCase& c = GetParam();
    ScratchDirectory scratch;
    const std::string name = "aacframes/data/" + std::string(c.name) + "." + c.ext;
    const std::string rec = testdata::fixture(name, "rec");
    const std::string out = scratch.file(std::string("repaired.") + c.ext);
    const std::string rawAudio = scratch.file("repaired.audio");
    std::vector<std::string> arguments = {"-i", testdata::fixture(name, "broken"), "-ref",
        testdata::fixture(name, c.reference), "-o", out, "-oa", rawAudio};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(runVantrel(arguments, scratch.file("")).exitCode, 0);

    EXPECT_EQ(decodeErrors(out), "");
    EXPECT_EQ(packetCount(out), packetCount(rec));
    // Each audio track of the recording in its own track, in its order, and no other.
    ASSERT_GT(packetCount(rec, "a:0"), 0);
    for (int track = 0; packetCount(rec, "a:" + std::to_string(track)) > 0; ++track) {
        const std::string stream = "a:" + std::to_string(track);
        EXPECT_EQ(packetCount(out, stream), packetCount(rec, stream)) << stream;
        const std::vector<std::uint8_t> expected = streamBytes(rec, stream, scratch.file("expected.bin"));
        EXPECT_TRUE(streamBytes(out, stream, scratch.file("repaired.bin")) == expected) << stream << " differs";
        EXPECT_EQ(packetCount(out, "a:" + std::to_string(track + 1)), packetCount(rec, "a:" + std::to_string(track + 1)));
    }
    // The raw audio stream holds the first track's codec alone.
    EXPECT_TRUE(readFile(rawAudio) == streamBytes(rec, "a:0", scratch.file("expected.bin"))) << "raw audio differs";
}

INSTANTIATE_TEST_SUITE_P(Recordings, AacFramesRepair,
    ::testing::Values(AacCase{"h264_mono22", "mp4", "ref", {"-single"}},
        AacCase{"h264_mono22", "mp4", "loudref", {"-single", "-aac"}},
        AacCase{"h264_mono44", "mov", "ref", {}},
        AacCase{"h264_mono44", "mov", "loudref", {}},
        AacCase{"h264_mono48", "mp4", "ref", {"-single", "-aac"}},
        AacCase{"h264_mono48", "mp4", "loudref", {"-single"}},
        AacCase{"h264_stereo32", "mov", "ref", {"-single"}},
        AacCase{"h264_stereo32", "mov", "loudref", {"-single", "-aac"}},
        AacCase{"h264_51", "mp4", "ref", {"-single", "-aac"}},
        AacCase{"h264_51", "mp4", "loudref", {"-single"}},
        AacCase{"h265_mono44", "mp4", "ref", {}},
        AacCase{"h265_mono44", "mp4", "loudref", {}},
        // An AAC track beside a 24-bit PCM track: each comes back in its own
        // track, in ffmpeg's interleave and in a camera's.
        AacCase{"h264_aac_in24", "mov", "ref", {"-single", "-aac"}},
        AacCase{"h264_aac_in24", "mov", "loudref", {"-single"}},
        AacCase{"h264_aac_in24_camera", "mov", "ref", {}},
        AacCase{"h264_aac_in24_camera", "mov", "loudref", {"-single", "-aac"}},
        // Frames that open with a fill element naming the encoder, alone
        // between two pictures or in front of a chunk; 5.1 frames open as
        // a picture's length prefix does.
        AacCase{"h264_lavc", "mp4", "ref", {"-single"}},
        AacCase{"h264_lavc", "mp4", "loudref", {"-single", "-aac"}},
        AacCase{"h264_51_lavc", "mp4", "ref", {"-single", "-aac"}},
        AacCase{"h264_51_lavc", "mp4", "loudref", {"-single"}},
        // The same beside H.265, MPEG-4 Part 2 and MPEG-2, whose pictures
        // end no sooner than the sound after them is found.
        AacCase{"h265_lavc", "mp4", "ref", {}},
        AacCase{"h265_lavc", "mp4", "loudref", {"-single", "-aac"}},
        AacCase{"mpeg4_lavc", "mp4", "ref", {}},
        AacCase{"mpeg4_lavc", "mp4", "loudref", {}},
        AacCase{"mpeg2_lavc", "mp4", "ref", {}},
        AacCase{"mpeg2_lavc", "mp4", "loudref", {}},
        // Quiet mono frames open with a zero byte; the recording ends with tiny silent ones.
        AacCase{"h264_silent_end", "mp4", "ref", {"-single"}},
        AacCase{"h264_silent_end", "mp4", "loudref", {"-single", "-aac"}}));
