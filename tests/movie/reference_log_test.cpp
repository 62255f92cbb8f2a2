// The reference's log lines, byte for byte, for one fixture. Set
// VANTREL_UPDATE_GOLDEN=1 to rewrite the golden file after a deliberate change.

#include "movie/RefFile.h"
#include "movie_test_support.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

const std::string goldenPath = testdata::fixture("movie/reference_log.golden");

}  // namespace

TEST(MovieReferenceLog, MatchesTheGoldenLog)
{
    LogCapture log(Logger::INFO);
    auto ref = std::make_unique<RefFile>(testdata::fixture("h264_bframes_aac", "ref"), false);
    ASSERT_TRUE(ref->isOpen());
    ref->analyseChunks();
    ref->collectSamples();
    ref->getVideoParams().print(Logger::NOTICE);
    ref->getAudioParams().print(Logger::NOTICE);
    ref->printParameters(Logger::NOTICE);

    const std::string text = log.text();
    if (std::getenv("VANTREL_UPDATE_GOLDEN")) std::ofstream(goldenPath, std::ios::binary) << text;
    EXPECT_EQ(text, readFile<std::string>(goldenPath));
}

// At DEBUG every video sample of the walked chunks is shown with its first
// 32 and last 8 bytes, each followed by a rule of 83 dashes.
TEST(MovieReferenceLog, ShowsEveryWalkedVideoSampleAtDebug)
{
    LogCapture log(Logger::DEBUG);
    auto ref = std::make_unique<RefFile>(testdata::fixture("h264_bframes_aac", "ref"), false);
    ref->analyseChunks();
    const auto lines = log.lines();
    std::size_t samples = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("[DEBUG] SAMPLE  ofs ", 0) != 0) continue;
        ++samples;
        // The H.264 analysis of the sample logs its NAL units before the rule.
        std::size_t next = i + 1;
        while (next < lines.size() && lines[next].rfind("[DEBUG] NALDATA : ", 0) == 0) ++next;
        ASSERT_LT(next, lines.size());
        EXPECT_GT(next, i + 1);
        EXPECT_EQ(lines[next], "[DEBUG] " + std::string(83, '-'));
    }
    EXPECT_EQ(samples, 22u);
    EXPECT_FALSE(ref->nalData.sequences.empty());
    const auto first = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.find("SAMPLE") != l.npos; });
    ASSERT_NE(first, lines.end());
    EXPECT_THAT(*first, ::testing::StartsWith("[DEBUG] SAMPLE  ofs 36, sample 1, size=4989, compofs=1024  00 00 02 ac "));
    EXPECT_THAT(*first, ::testing::MatchesRegex(".*  ([0-9a-f]{2} ){32} - ([0-9a-f]{2} ){8}"));
}

TEST(MovieReferenceLog, NalSequencesGoToStandardOutputWhateverTheLevel)
{
    LogCapture log(Logger::WARNING);
    auto ref = std::make_unique<RefFile>(testdata::fixture("h264_bframes_aac", "ref"), false);
    ref->nalData.sequences = {std::string("\x09\x06\x05\x65", 4), std::string("\x01", 1)};
    ::testing::internal::CaptureStdout();
    ref->printParameters(Logger::NOTICE);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "nalseq 0: 09 06 05 65 \nnalseq 1: 01 \n");
    EXPECT_EQ(log.text(), "");
}
