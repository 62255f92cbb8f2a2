// A card that holds one complete recording followed by a second one whose
// index is gone, repaired with option "nfd": the second recording's start is
// detected and each recording becomes a clip of its own.

#include "pcm_fixtures.h"
#include "repair_runs.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace pcmtest;

TEST(NewClipRepair, EachRecordingBecomesAClip)
{
    REQUIRE_FFMPEG();
    const char* name = "h264_nobframes_aac";
    ScratchDirectory dir;
    // The reference recording is complete, its index at its end; the broken
    // recording follows it.
    const Bytes first = readFile(testdata::fixture(name, "ref"));
    const std::string card = dir.write("card.mov", first + readFile(testdata::fixture(name, "broken")));
    const std::string out = dir.file("repaired.mov");
    const VantrelResult run =
        runVantrel({"-i", card, "-ref", testdata::fixture(name, "ref"), "-o", out, "-nfd", "-single"}, dir.file(""));
    ASSERT_EQ(run.exitCode, 0);

    EXPECT_NE(run.output.find("using analyser: MDATAnalyser"), std::string::npos);
    // Detected at the sample tables of the first recording's index: only
    // the log tells where the scan saw the new recording.
    const std::vector<std::string> detections = linesStartingWith(run.output, "[INFO] nfd at ");
    ASSERT_EQ(detections.size(), 1u);
    long long at = 0;
    ASSERT_EQ(std::sscanf(detections[0].c_str(), "[INFO] nfd at %lld", &at), 1);
    const std::string moov = "moov";
    const auto moovName = std::search(first.rbegin(), first.rend(), moov.rbegin(), moov.rend());
    ASSERT_NE(moovName, first.rend());
    const auto moovStart = static_cast<long long>(first.rend() - moovName) - 8;
    EXPECT_GT(at, moovStart);
    EXPECT_LT(at, static_cast<long long>(first.size()));
    EXPECT_EQ(linesStartingWith(run.output, "[INFO] nfd reset           0").size(), 1u);

    const std::string second = dir.file("repaired_1.mov");
    ASSERT_TRUE(std::filesystem::exists(out));
    ASSERT_TRUE(std::filesystem::exists(second));
    EXPECT_FALSE(std::filesystem::exists(dir.file("repaired_2.mov")));
    EXPECT_EQ(decodeErrors(out), "");
    EXPECT_EQ(decodeErrors(second), "");
    EXPECT_EQ(decodedFrames(out), 30);
    EXPECT_EQ(decodedFrames(second), 90);
}
