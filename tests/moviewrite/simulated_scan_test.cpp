// The whole road from a movie to a playable repaired movie: the simulated
// scan imports the reference's own samples, and ffmpeg judges what is written.

#include "support/fixture_path.h"
#include "support/frame_md5.h"
#include "support/run_vantrel.h"
#include "moviewrite_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// (stream, size, hash) of every packet, stream by stream in demuxing order.
std::vector<std::string> packetHashes(const std::string& path)
{
    // Copying the packets without decoding them makes the hashes those of the stored bytes, so a
    // changed byte shows even where it would decode alike.
    std::vector<FrameMd5Row> packets = frameMd5({"-i", path, "-map", "0", "-c", "copy"});
    // Two movies may interleave their streams differently and still hold the same packets. The
    // stable sort removes that difference but keeps the order within each stream.
    std::stable_sort(packets.begin(), packets.end(), [](const auto& a, const auto& b) { return a.stream < b.stream; });
    std::vector<std::string> result;
    for (const FrameMd5Row& packet : packets)
        result.push_back(std::to_string(packet.stream) + " " + std::to_string(packet.size) + " " + packet.hash);
    return result;
}

// The hash of every decoded frame of a kind ("v", "a"); `format` forces the
// demuxer of a raw stream.
std::vector<std::string> frameHashes(const std::string& path, const std::string& kind, const std::string& format = "")
{
    std::vector<std::string> arguments;
    // The format has to come before "-i": ffmpeg applies an option to the file that follows it.
    if (!format.empty()) arguments = {"-f", format};
    arguments.insert(arguments.end(), {"-i", path, "-map", "0:" + kind});
    std::vector<std::string> hashes;
    for (const FrameMd5Row& frame : frameMd5(arguments)) hashes.push_back(frame.hash);
    return hashes;
}

struct Fixture {
    const char* name;  // with its extension
    const char* rawFormat;  // ffmpeg's demuxer for the raw video, empty when none reads it
    bool aac;  // else PCM, which must decode to the same sound
};

const Fixture fixtures[] = {
    {"h264_bframes_aac.mov", "h264", true}, {"h264_nobframes_sowt.mov", "h264", false},
    {"hevc_aac.mp4", "hevc", true},         {"prores422hq_twos.mov", "", false},
    {"mpeg4_aac.mov", "m4v", true},         {"dv_pal_sowt.mov", "", false},
    {"h264_nobframes_lpcm.mov", "h264", false},
};

}  // namespace

TEST(SimulatedScan, TheReferenceItselfBecomesTheSameMovieAndRawStreams)
{
    REQUIRE_FFMPEG();
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        ScratchDirectory scratch;
        const std::string input = testdata::fixture(f.name, "ref");
        // No "-ref" is given, so the input has to serve as its own reference. The relative output
        // names land in the scratch folder, which is new for each fixture.
        const VantrelResult run = runVantrel(
            {"-i", input, "-sim", "-verify", "-o", "out.mov", "-ov", "out.video", "-oa", "out.audio"}, scratch.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string out = scratch.file("out.mov");
        const std::string videoLine =
            "[NOTICE] importing video samples: " + std::to_string(packetCount(input, "v:0")) + "\n";
        EXPECT_NE(run.output.find(videoLine), std::string::npos);
        // Only AAC is counted this way: there a packet is one sample, while ffmpeg puts many PCM
        // samples into one packet.
        if (f.aac) {
            const std::string audioLine =
                "[NOTICE] importing audio samples: " + std::to_string(packetCount(input, "a:0")) + "\n";
            EXPECT_NE(run.output.find(audioLine), std::string::npos);
        }
        EXPECT_NE(run.output.find("[NOTICE] repair rate:      100\n"), std::string::npos);
        EXPECT_EQ(decodeErrors(out), "");
        const std::vector<std::string> packets = packetHashes(input);
        // Two empty lists would compare equal, so a failed listing of the input must be caught
        // first.
        EXPECT_FALSE(packets.empty());
        EXPECT_EQ(packetHashes(out), packets);
        if (!f.aac) {
            EXPECT_EQ(frameHashes(out, "a"), frameHashes(input, "a"));
        }
        // An empty format string begins with its terminating zero, so this skips fixtures whose
        // raw video ffmpeg cannot read by itself.
        if (*f.rawFormat) {
            const std::vector<std::string> frames = frameHashes(input, "v");
            EXPECT_FALSE(frames.empty());
            // The raw stream has no container, so equal pictures show that its head and start
            // codes are enough to decode it.
            EXPECT_EQ(frameHashes(scratch.file("out.video"), "v", f.rawFormat), frames);
        }
    }
}

TEST(SimulatedScan, ACopyWithoutItsIndexIsRebuiltFromTheReference)
{
    REQUIRE_FFMPEG();
    ScratchDirectory scratch;
    const std::string reference = testdata::fixture("h264_bframes_aac", "ref");
    std::string bytes = readFile<std::string>(reference);
    const std::size_t moov = bytes.find("moov");
    ASSERT_NE(moov, std::string::npos);
    // An atom's four-byte size stands before its type, so the atom starts at moov - 4. Everything
    // from there on is zeroed rather than cut off: the file keeps its length, and the media before
    // it stays at the offsets the reference lists.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(moov - 4), bytes.end(), '\0');
    const std::string input = scratch.write("damaged.mov", bytesOf(bytes));

    const VantrelResult run = runVantrel({"-i", input, "-ref", reference, "-sim", "-o", "out.mov"}, scratch.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(decodeErrors(scratch.file("out.mov")), "");
    EXPECT_EQ(frameHashes(scratch.file("out.mov"), "v"), frameHashes(reference, "v"));
    // The damaged input is only read; a repair must not change it.
    EXPECT_EQ(readFile<std::string>(input), bytes);
}

TEST(SimulatedScan, AnUnwritableOutputFolderEndsTheRunWithAnError)
{
    ScratchDirectory scratch;
    const VantrelResult run =
        runVantrel({"-i", testdata::fixture("h264_nobframes_aac", "ref"), "-sim", "-o", "missing/out.mov"},
            scratch.path());
    // The folder is not created for the user: the run ends with exit code 1, and the last check
    // makes sure that "missing" still does not exist.
    EXPECT_EQ(run.exitCode, 1);
    // Told before anything is imported.
    EXPECT_NE(run.output.find("[ERROR] option -o missing/out.mov: folder missing: No such file or directory"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("importing reffile samples"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(scratch.file("missing")));
}

// Two microphones, two tracks: each written track holds its own tone.
TEST(SimulatedScan, EveryAudioTrackOfTheReferenceIsWritten)
{
    REQUIRE_FFMPEG();
    ScratchDirectory scratch;
    const std::string reference = testdata::fixture("moviewrite/data/two_pcm_tracks.mov");
    const VantrelResult run = runVantrel({"-i", reference, "-ref", reference, "-sim", "-o", "out.mov"}, scratch.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string out = scratch.file("out.mov");
    EXPECT_EQ(decodeErrors(out), "");
    // Each track is compared with the reference track of the same number, so swapped or mixed
    // tracks would fail.
    for (const char* track : {"a:0", "a:1"}) {
        const std::vector<std::string> written = frameHashes(out, track);
        EXPECT_FALSE(written.empty()) << track;
        EXPECT_EQ(written, frameHashes(reference, track)) << track;
    }
    // Guards the comparison above: if both tracks held the same sound, a swap could not be
    // noticed.
    EXPECT_NE(frameHashes(out, "a:0"), frameHashes(out, "a:1"));
}
