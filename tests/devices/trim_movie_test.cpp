// The script that makes the device fixtures (support/trim-movie.py) keeps a
// device's bytes: a window of the whole media data gives the movie back byte
// for byte, a shorter one keeps every sample of every track in it as the
// source holds it, decodable wherever the moov goes; and it refuses, with a
// line that says why, what it cannot keep whole (a track left without
// samples, a track opened on a picture that is no sync sample) and an index
// whose counts do not fit its boxes.

#include "support/decoder_check.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/top_level_atom.h"
#include "support/track_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using samplebytes::Bytes;

ProgramResult trim(const std::string& source, const std::string& out, std::vector<std::string> arguments)
{
    std::vector<std::string> words{"python3", testdata::folder("support/trim-movie.py"), source, out};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram(words);
}

#define REQUIRE_PYTHON() \
    if (!onPath("python3")) GTEST_SKIP() << "python3 is not installed"

TEST(TrimMovie, WindowOfTheWholeMediaDataGivesTheMovieBack)
{
    REQUIRE_PYTHON();
    ScratchDirectory scratch;
    // QuickTime and MP4, moov last and in front, 64-bit chunk offsets, sample groups and edits.
    for (const char* name : {"iphone6.rec.mov", "coremedia_hevc.ref.mp4", "pixel_motion.rec.mp4", "samsung_slowmo.ref.mp4"}) {
        const std::string source = testdata::fixture(std::string("devices/data/") + name);
        const std::string out = scratch.file(name);
        const ProgramResult run = trim(source, out, {"start..end", "--moov", "source"});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_TRUE(readFile(out) == readFile(source)) << name;
    }
}

// Pictures 30-59 of the iPhone recording: a window from a key picture on.
TEST(TrimMovie, ShorterWindowKeepsEveryTracksSamplesWhereverTheMoovGoes)
{
    REQUIRE_PYTHON();
    REQUIRE_FFMPEG();
    ScratchDirectory scratch;
    const std::string source = testdata::fixture("devices/data/iphone6.rec.mov");
    const Bytes sourceFile = readFile(source);
    const std::vector<tracksamples::Track> sourceTracks = tracksamples::tracks(source);
    for (const char* place : {"last", "first"}) {
        SCOPED_TRACE(place);
        const std::string out = scratch.file(std::string(place) + ".mov");
        const ProgramResult run = trim(source, out, {"avc1#29+..end", "--moov", place});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const Bytes outFile = readFile(out);
        EXPECT_EQ(topLevelAtom(outFile, "moov") > topLevelAtom(outFile, "mdat"), std::string(place) == "last");
        const std::vector<tracksamples::Track> outTracks = tracksamples::tracks(out);
        ASSERT_EQ(outTracks.size(), sourceTracks.size());
        for (std::size_t t = 0; t < outTracks.size(); ++t) {
            const tracksamples::Comparison c =
                tracksamples::compare(sourceTracks[t], sourceFile, outTracks[t], outFile, sourceFile.size());
            EXPECT_TRUE(c.foreign.empty() && c.inOrder) << tracksamples::describe(c, sourceTracks[t], outTracks[t], sourceFile, outFile);
            EXPECT_GT(outTracks[t].samples.size(), 0u) << outTracks[t].name;
        }
        EXPECT_EQ(tracksamples::named(outTracks, "avc1")->samples.size(), 30u);
        EXPECT_EQ(decodeErrors(out, {"-map", "0:v", "-map", "0:a"}), "");
    }
}

struct Refusal {
    const char* name;
    std::vector<std::string> windows;
    const char* says;
    std::size_t stszCount = 0;  // when set, the video's sample count is made this
};

class TrimMovieRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(TrimMovieRefuses, WithALineThatSaysWhy)
{
    REQUIRE_PYTHON();
    const Refusal& r = GetParam();
    ScratchDirectory scratch;
    Bytes file = readFile(testdata::fixture("devices/data/iphone6.rec.mov"));
    if (r.stszCount) {
        const std::string stsz = "stsz";
        // The video's size table is the movie's second (after the sound's).
        const auto moov = file.begin() + static_cast<std::ptrdiff_t>(topLevelAtom(file, "moov"));
        auto at = std::search(moov, file.end(), stsz.begin(), stsz.end());
        at = std::search(at + 4, file.end(), stsz.begin(), stsz.end());
        ASSERT_NE(at, file.end());
        for (int i = 0; i < 4; ++i) at[12 + i] = static_cast<std::uint8_t>(r.stszCount >> (24 - 8 * i));
    }
    const ProgramResult run = trim(scratch.write("source.mov", file), scratch.file("out.mov"), r.windows);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find(r.says), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("Traceback"), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimMovieRefuses,
    testing::Values(
        Refusal{"track_left_empty", {"avc1#30..end"}, "track 4 'mebx' keeps no sample"},
        Refusal{"opening_on_a_picture_that_is_no_sync_sample", {"avc1#3..end"}, "would open at sample 3, which is no sync sample"},
        Refusal{"windows_out_of_order", {"avc1#30..end", "start..avc1#1"}, "does not follow the one before it"},
        Refusal{"count_larger_than_its_box", {"start..end"}, "counts 4294967295 entries", 0xFFFFFFFF},
        Refusal{"count_short_of_the_chunks", {"start..end"}, "its chunks hold more samples than 'stsz'", 59}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
