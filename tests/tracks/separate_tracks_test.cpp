// Each sound track of a recording stays its own: a movie rebuilt from the
// surviving tables ("-qtrc") and a scanned one give each track exactly the
// recording's samples of that track, and the raw audio stream ("-oa") holds
// the first track alone, byte for byte.

#include "tracks/damaged_recording.h"
#include "support/decoder_check.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/run_program.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The packets of one stream ("v:0", "a:1"), one after the other.
Bytes streamBytes(const std::string& movie, const std::string& stream, const ScratchDirectory& scratch)
{
    const std::string out = scratch.file("stream.bin");
    // Every call writes to the same stream.bin, so the previous stream's bytes must go first; if
    // ffmpeg then writes nothing, they can't pass for this stream's.
    std::filesystem::remove(out);
    // Stream copy into the data muxer writes the packets' payloads without container framing, so
    // movies with different sample tables can be compared. The exit code is not looked at; a
    // stream the movie lacks has to show as an empty result.
    runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", movie, "-map", "0:" + stream, "-c", "copy", "-f",
                "data", out});
    return readFile(out);
}

// CutAtMoov leaves no sample tables, so the media has to be scanned; MoovRenamed keeps them under
// an unknown atom type, which is what the "-qtrc" cases read.
enum class Input { CutAtMoov, MoovRenamed };

struct TracksCase {
    const char* label;
    const char* fixture;
    Input input;
    std::vector<std::string> options;
    // Also the zero-based index of the first sound stream that must not exist: with 2, a:0 and a:1
    // are compared and a:2 must be empty.
    int audioTracks;
};

const TracksCase kCases[] = {
    {"two_pcm_tables", "audiotracks/data/two_sowt.mov", Input::MoovRenamed, {"-qtrc"}, 2},
    {"two_pcm_scan", "audiotracks/data/two_sowt.mov", Input::CutAtMoov, {"-single", "-pcm"}, 2},
    {"one_pcm_tables", "prores422hq_twos", Input::MoovRenamed, {"-qtrc"}, 1},
    {"one_pcm_scan", "prores422hq_twos", Input::CutAtMoov, {}, 1},
    {"one_aac_scan", "h264_bframes_aac.mp4", Input::CutAtMoov, {"-single", "-aac"}, 1},
};

class SeparateTracks : public ::testing::TestWithParam<TracksCase> {};

}  // namespace

TEST_P(SeparateTracks, EachTrackHoldsItsOwnSamplesAndTheRawStreamTheFirst)
{
    REQUIRE_FFMPEG();
    const TracksCase& c = GetParam();
    const ScratchDirectory scratch;
    const std::string recording = testdata::fixture(c.fixture, "rec");
    // The damaged and repaired files keep the recording's extension, dot included; a path without
    // a dot would make substr throw.
    const std::string ext = recording.substr(recording.rfind('.'));
    const Bytes recorded = readFile(recording);
    const std::string input = scratch.write(
        "damaged" + ext, c.input == Input::CutAtMoov ? damaged::cutAtMoov(recorded) : damaged::moovRenamed(recorded));
    const std::string repaired = scratch.file("repaired" + ext);
    const std::string rawAudio = scratch.file("audio.raw");
    std::vector<std::string> arguments = {"-i", input, "-ref", testdata::fixture(c.fixture, "ref"), "-o", repaired,
                                          "-oa", rawAudio};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult result = runVantrel(arguments, scratch.file(""));
    ASSERT_EQ(result.exitCode, 0) << result.output;

    EXPECT_EQ(decodeErrors(repaired), "");
    // Compared inside EXPECT_TRUE so that a mismatch does not print whole streams of bytes.
    EXPECT_TRUE(streamBytes(repaired, "v:0", scratch) == streamBytes(recording, "v:0", scratch));
    for (int track = 0; track < c.audioTracks; ++track) {
        SCOPED_TRACE(track);
        const std::string stream = "a:" + std::to_string(track);
        const Bytes expected = streamBytes(recording, stream, scratch);
        // Without this, a stream that could not be extracted from either movie would compare equal
        // as empty and pass.
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(streamBytes(repaired, stream, scratch) == expected);
    }
    EXPECT_TRUE(streamBytes(repaired, "a:" + std::to_string(c.audioTracks), scratch).empty()) << "no further track";
    const Bytes raw = readFile(rawAudio);
    // The sizes are checked apart because the byte comparison below reports only true or false; a
    // second track mixed in would show here as surplus length.
    EXPECT_EQ(raw.size(), streamBytes(recording, "a:0", scratch).size());
    EXPECT_TRUE(raw == streamBytes(recording, "a:0", scratch));
}

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Recordings, SeparateTracks, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<TracksCase>& info) { return std::string(info.param.label); });
