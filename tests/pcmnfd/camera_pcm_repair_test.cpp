// Whole repairs with option "pcm" of camera-like H.264 recordings whose PCM
// audio comes in chunks of constant length (data/make-pcm-recordings.sh):
// 16-bit in both byte orders and 24-bit.

#include "pcm_fixtures.h"
#include "repair_runs.h"
#include "support/fixture_path.h"
#include "support/sample_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace pcmtest;

namespace {

struct Matches {
    int found = -1;
    int of = -1;
};

// The audio line of "verify": "audio sample matches: N of M".
Matches audioMatches(const std::string& log)
{
    Matches matches;
    for (const std::string& line : linesStartingWith(log, "[NOTICE] audio sample matches: "))
        std::sscanf(line.c_str(), "[NOTICE] audio sample matches: %d of %d", &matches.found, &matches.of);
    return matches;
}

} // namespace

// The short reference repairs the movie, which decodes cleanly with its
// audio. "verify" matches offsets, so the intact recording the broken file
// was cut from is the reference that scores it; the reference only lends its
// chunk layout, so both runs find the same chunks.
TEST(PcmCameraRepair, ConstantChunksAreFoundAndTheMovieDecodes)
{
    REQUIRE_FFMPEG();
    struct Case {
        const char* code;
        const char* decodedAs;
    };
    for (const Case& c : {Case{"twos", "pcm_s16be"}, Case{"sowt", "pcm_s16le"}, Case{"in24", "pcm_s24be"}}) {
        ScratchDirectory dir;
        const std::string out = dir.file("repaired.mov");
        const std::string name = "pcmnfd/data/camera_" + std::string(c.code);
        const std::string broken = testdata::fixture(name, "broken");
        const VantrelResult repair =
            runVantrel({"-i", broken, "-ref", testdata::fixture(name, "ref"), "-o", out, "-pcm"}, dir.file(""));
        ASSERT_EQ(repair.exitCode, 0) << c.code;
        EXPECT_NE(repair.output.find("using analyser: AVC1Analyser"), std::string::npos) << c.code;
        EXPECT_EQ(decodeErrors(out), "") << c.code;
        EXPECT_EQ(audioCodecName(out), c.decodedAs) << c.code;
        EXPECT_EQ(decodedFrames(out), 60) << c.code;

        const VantrelResult scored = runVantrel(
            {"-i", broken, "-ref", testdata::fixture(name, "rec"), "-o", dir.file("scored.mov"), "-pcm", "-verify"},
            dir.file(""));
        ASSERT_EQ(scored.exitCode, 0) << c.code;
        const Matches audio = audioMatches(scored.output);
        EXPECT_GT(audio.of, 50) << c.code;
        EXPECT_GE(audio.found * 10, audio.of * 9) << c.code << ": " << audio.found << " of " << audio.of;
        // The same chunks taken: both movies hold the same sound, byte for byte.
        const samplebytes::Bytes sound = samplebytes::streamBytes(out, "a");
        EXPECT_FALSE(sound.empty()) << c.code;
        EXPECT_TRUE(sound == samplebytes::streamBytes(dir.file("scored.mov"), "a")) << c.code;
    }
}
