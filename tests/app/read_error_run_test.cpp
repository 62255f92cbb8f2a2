// A whole run over a failing card: the scan job reads the input and the
// reference through a device whose chosen blocks fail, goes on past them,
// writes a movie that ffmpeg decodes and ends with the summary line of the
// unreadable bytes.

#include "app/Vantrel.h"
#include "support/failing_card_vantrel.h"
#include "support/ffprobe.h"
#include "support/fixture_path.h"
#include "support/run_program.h"
#include "support/param_names.h"
#include "support/scratch_directory.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string recording = "analysers/data/camera_aac";

struct FailingCardCase {
    const char* name;
    std::vector<FailingBuffer::Range> bad;
    std::vector<FailingBuffer::Range> badInReference;
    // The summary line the run must end with; empty when none is due.
    const char* summary;
    // The regions logged, each once: "broken" or "ref", and "at OFFSET, LENGTH bytes".
    std::vector<std::pair<const char*, const char*>> regions;
};

void PrintTo(const FailingCardCase& card, std::ostream* stream)
{
    *stream << card.name;
}

}  // namespace

class FailingCardRun : public testing::TestWithParam<FailingCardCase> {};

TEST_P(FailingCardRun, WritesAMovieAndEndsWithTheSummaryOfUnreadableBytes)
{
    ScratchDirectory scratch;
    const std::string output = scratch.file("repaired.mov");
    const std::string broken = testdata::fixture(recording, "broken");
    const std::string ref = testdata::fixture(recording, "ref");
    std::vector<const char*> arguments = {"vantrel", "-i", broken.c_str(), "-ref", ref.c_str(), "-o", output.c_str()};

    FailingCardVantrel vantrel(GetParam().bad, GetParam().badInReference);
    testing::internal::CaptureStdout();
    const int exitCode = vantrel.run(static_cast<int>(arguments.size()), arguments.data());
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(exitCode, 0) << console;
    const std::vector<std::string> summary = linesStartingWith(console, "[WARNING] read errors:");
    if (*GetParam().summary == '\0') {
        EXPECT_TRUE(summary.empty()) << summary.front();
    } else {
        ASSERT_EQ(summary.size(), 1u) << console;
        EXPECT_EQ(summary.front(), GetParam().summary);
    }
    std::vector<std::string> regions;
    for (const auto& [file, where] : GetParam().regions)
        regions.push_back("[WARNING] read error in " + (file == std::string("ref") ? ref : broken) + " " + where +
                          " bytes: read as zeros");
    EXPECT_EQ(linesStartingWith(console, "[WARNING] read error in "), regions);
    // Every region is told before the summary.
    if (!regions.empty()) {
        EXPECT_LT(console.rfind(regions.back()), console.find(GetParam().summary)) << console;
    }
    // The movie is whole enough for a decoder, and holds pictures from after the bad blocks.
    const ProgramResult decoded = runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", output, "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.errors;
    EXPECT_GE(ffprobe::count(output, "v:0", ffprobe::Count::Packets), 50);
}

INSTANTIATE_TEST_SUITE_P(
    ReadErrors, FailingCardRun,
    testing::Values(
        FailingCardCase{"no_bad_block", {}, {}, "", {}},
        // Bytes inside one block lose the whole 4 KiB block.
        FailingCardCase{"one_block", {{33000, 33100}}, {},
            "[WARNING] read errors: 4096 bytes unreadable while scanning, 0 while writing; they were taken as zeros",
            {{"broken", "at 32768, 4096"}}},
        // A stretch over two block boundaries and a block far from it; the
        // scan crosses the stretch in many small reads.
        FailingCardCase{"two_regions", {{57000, 61500}, {81920, 86016}}, {},
            "[WARNING] read errors: 16384 bytes unreadable while scanning, 0 while writing; they were taken as zeros",
            {{"broken", "at 53248, 12288"}, {"broken", "at 81920, 4096"}}},
        // Two regions with one readable block between them.
        FailingCardCase{"back_to_back", {{57344, 61440}, {65536, 69632}}, {},
            "[WARNING] read errors: 8192 bytes unreadable while scanning, 0 while writing; they were taken as zeros",
            {{"broken", "at 57344, 4096"}, {"broken", "at 65536, 4096"}}},
        // The file's last block, cut at its end: no read after it.
        FailingCardCase{"region_found_last", {{90200, 90300}}, {},
            "[WARNING] read errors: 1251 bytes unreadable while scanning, 0 while writing; they were taken as zeros",
            {{"broken", "at 90112, 1251"}}},
        // The heads of three of the reference's chunks lie in one failing block.
        FailingCardCase{"reference_chunks", {}, {{9400, 10500}},
            "[WARNING] read errors: 0 bytes unreadable while scanning, 0 while writing, 4096 in the reference; "
            "they were taken as zeros",
            {{"ref", "at 8192, 4096"}}},
        FailingCardCase{"input_and_reference", {{33000, 33100}}, {{9400, 9500}},
            "[WARNING] read errors: 4096 bytes unreadable while scanning, 0 while writing, 4096 in the reference; "
            "they were taken as zeros",
            // The reference is read before the scan reaches the input's block.
            {{"ref", "at 8192, 4096"}, {"broken", "at 32768, 4096"}}}),
    ReadableParamName());
