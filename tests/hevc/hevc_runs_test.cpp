// The tool run on H.265 recordings as a user runs it: the reference analysis
// in the log, and two recordings on one card split into two clips.

#include "support/file_bytes.h"
#include "support/run_vantrel.h"
#include "hevc_fixtures.h"
#include "support/ffprobe.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

using namespace hevctest;

namespace {

// Presentation times of the video packets in decode order, in frames.
std::vector<long long> packetFrames(const std::string& movie)
{
    std::vector<long long> frames;
    for (const ffprobe::Packet& packet : ffprobe::packets(movie, "v:0"))
        if (packet.pts) frames.push_back(*packet.pts);
    return frames;
}

TEST(HevcRuns, ReferenceAnalysisLogsThePictureOrderCounts)
{
    REQUIRE_FFMPEG();
    // The long GOP wraps the LSB of the picture order count (MaxPicOrderCntLsb 64, 90 pictures).
    const std::string name = "hevc/data/hevc_longgop_aac.mov";
    const std::string reference = testdata::fixture(name, "rec");
    ScratchDirectory dir;
    const VantrelResult run = runVantrel(
        {"-i", testdata::fixture(name, "broken"), "-ref", reference, "-o", dir.file("out.mov"), "-v", "5"},
        dir.path().string());
    ASSERT_EQ(run.exitCode, 0);
    // The reference walk at DEBUG level is a diagnosis that feeds nothing
    // else: its log lines are all there is to judge.
    std::vector<long long> pocs;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("[DEBUG] NAL : NAL_", 0) != 0) continue;
        const std::string type = line.substr(14, line.find(' ', 14) - 14);
        if (type == "NAL_VPS" || type == "NAL_SPS" || type == "NAL_PPS" || type.rfind("NAL_SEI", 0) == 0) continue;
        pocs.push_back(std::stoll(line.substr(line.rfind("poc=") + 4)));
    }
    // Each picture's count is its place in presentation order; the packets'
    // times give it, counted in frames from the first.
    const std::vector<long long> frames = packetFrames(reference);
    ASSERT_EQ(frames.size(), 90u);
    std::vector<long long> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    const long long step = sorted[1] - sorted[0];
    ASSERT_GT(step, 0);
    std::vector<long long> wanted;
    for (long long f : frames) wanted.push_back((f - sorted[0]) / step);
    // The analysis walks the reference's first chunks only.
    ASSERT_GE(pocs.size(), 20u);
    wanted.resize(pocs.size());
    EXPECT_EQ(pocs, wanted);
}

TEST(HevcRuns, TwoRecordingsOnOneCardBecomeTwoClips)
{
    REQUIRE_FFMPEG();
    const char* name = "hevc/data/hevc_nobframes_aac.mov";
    ScratchDirectory dir;
    // A complete recording, its index at its end, and a second one whose index is gone.
    std::vector<std::uint8_t> card = readFile(testdata::fixture(name, "rec"));
    const std::vector<std::uint8_t> second = readFile(testdata::fixture(name, "broken"));
    card.insert(card.end(), second.begin(), second.end());
    const std::string input = dir.write("card.mov", card);
    const std::string out = dir.file("repaired.mov");
    const VantrelResult run =
        runVantrel({"-i", input, "-ref", testdata::fixture(name, "ref"), "-o", out, "-nfd"}, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string next = dir.file("repaired_1.mov");
    ASSERT_TRUE(std::filesystem::exists(out));
    ASSERT_TRUE(std::filesystem::exists(next));
    EXPECT_FALSE(std::filesystem::exists(dir.file("repaired_2.mov")));
    EXPECT_EQ(decodeErrors(out), "");
    EXPECT_EQ(decodeErrors(next), "");
    EXPECT_EQ(frameHashes(out), frameHashes(testdata::fixture(name, "rec")));
    EXPECT_EQ(frameHashes(next), frameHashes(testdata::fixture(name, "rec")));
}

} // namespace
