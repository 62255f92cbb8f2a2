// The scan job through the vantrel executable: input errors, the reference
// warning, the entropy listing before the scan, the simulated scan, and the
// refusal of any output that is or would replace the input or reference.

#include "support/run_vantrel.h"
#include "scan_fixtures.h"
#include "support/decoder_check.h"
#include "support/fixture_path.h"
#include "support/param_names.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const std::string fixture = testdata::fixture("h264_nobframes_aac", "broken");
const std::string intactFixture = testdata::fixture("h264_nobframes_aac", "rec");
const std::string referenceFixture = testdata::fixture("h264_nobframes_aac", "ref");

// The bytes of a movie's audio, as ffmpeg copies them out.
std::string audioData(const std::string& movie)
{
    return runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", movie, "-map", "0:a", "-c", "copy", "-f", "data", "-"})
        .output;
}

std::size_t lineIndex(const std::string& output, const std::string& text)
{
    return output.find(text);
}

std::uint64_t checksum(const std::string& bytes)
{
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ULL;
    return hash;
}

}

TEST(ScanJob, MissingInputIsFatal)
{
    ScratchDirectory scratch;
    const VantrelResult result = runVantrel({"-i", "missing.mp4"}, scratch.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("[ERROR] input file missing.mp4: No such file or directory\n"), std::string::npos);
    EXPECT_EQ(result.output.find("------------------------"), std::string::npos);
}

TEST(ScanJob, InputWithoutReferenceIsItsOwnReference)
{
    ScratchDirectory scratch;
    const VantrelResult result = runVantrel({"-i", fixture}, scratch.path());
    EXPECT_EQ(result.exitCode, 1);  // no picture is found without -single
    const std::size_t warning = lineIndex(result.output, "[WARNING] using input file as reference!\n");
    ASSERT_NE(warning, std::string::npos);
    EXPECT_LT(warning, lineIndex(result.output, "[NOTICE] ---------reffile parameters----------"));
    EXPECT_NE(result.output.find("[NOTICE] input size = 170393\n[NOTICE] start ofs  = 0\n"
                                 "[NOTICE]  stop ofs  = 170393\n"),
              std::string::npos);
    // That the scan ran to its end shows in nothing but its closing line.
    EXPECT_EQ(linesStartingWith(result.output, "[INFO] scan end").size(), 1u);
}

// A reference that is not there is told before the scan, not after it.
TEST(ScanJob, MissingReferenceEndsTheRunBeforeTheScan)
{
    ScratchDirectory scratch;
    const VantrelResult result = runVantrel({"-i", fixture, "-ref", "nothing.mov"}, scratch.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("[ERROR] reference file nothing.mov: No such file or directory\n"), std::string::npos);
    // Whether the scan ran shows in nothing but its closing log line.
    EXPECT_EQ(linesStartingWith(result.output, "[INFO] scan end").size(), 0u);
}

TEST(ScanJob, EntropyListingComesBeforeTheScan)
{
    ScratchDirectory scratch;
    const VantrelResult result = runVantrel({"-i", fixture, "-entropy", "1024"}, scratch.path());
    EXPECT_EQ(result.exitCode, 1);  // no picture is found without -single
    const auto lines = linesStartingWith(result.output, "[NOTICE] entropy ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[NOTICE] entropy          0 -       1024 -- ", 0), 0u) << lines[0];
    EXPECT_LT(lineIndex(result.output, "[NOTICE] entropy "), lineIndex(result.output, "[NOTICE] input size ="));
}

TEST(ScanJob, EntropyListsOneLinePerMebibyte)
{
    ScratchDirectory scratch;
    const std::string input = scratch.write("input.bin", patternBytes(5 * 1024 * 1024 / 2));
    const VantrelResult result = runVantrel({"-i", input, "-entropy", "1024"}, scratch.path());
    EXPECT_EQ(result.exitCode, 1);  // no picture is found without -single
    const auto lines = linesStartingWith(result.output, "[NOTICE] entropy ");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind("[NOTICE] entropy       2048 -       3072 -- ", 0), 0u) << lines[2];
    // The progress line is the report the user sees: the scan reached the end.
    EXPECT_NE(result.output.find("[INFO] progress ofs=     3145728 - 100%\n"), std::string::npos);
}

TEST(ScanJob, EntropyBlockTooLargeForOneReadIsSkipped)
{
    ScratchDirectory scratch;
    const VantrelResult result = runVantrel({"-i", fixture, "-entropy", "2097152"}, scratch.path());
    EXPECT_EQ(result.exitCode, 1);  // no picture is found without -single
    EXPECT_TRUE(linesStartingWith(result.output, "[NOTICE] entropy ").empty());
    EXPECT_EQ(linesStartingWith(result.output, "[WARNING] entropy listing skipped").size(), 1u);
    // That the scan still ran shows in nothing but its closing line.
    EXPECT_EQ(linesStartingWith(result.output, "[INFO] scan end").size(), 1u);
}

TEST(ScanJob, StartAndStopPercentagesBecomeOffsets)
{
    ScratchDirectory scratch;
    const VantrelResult result =
        runVantrel({"-i", fixture, "-start", "2147483647", "-stop", " -5"}, scratch.path());
    EXPECT_EQ(result.exitCode, 1);  // no picture is found without -single
    EXPECT_NE(result.output.find("[NOTICE] start ofs  = 170393\n[NOTICE]  stop ofs  = 0\n"), std::string::npos);
}

TEST(ScanJob, SimulatedScanImportsTheReferenceSamples)
{
    ScratchDirectory scratch;
    const VantrelResult result = runVantrel({"-i", intactFixture, "-sim"}, scratch.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("[NOTICE] simulating successful scan...\n"), std::string::npos);
    EXPECT_NE(result.output.find("[NOTICE] importing video samples: 90\n"), std::string::npos);
    EXPECT_NE(result.output.find("[NOTICE] importing audio samples: 142\n"), std::string::npos);
    EXPECT_EQ(result.output.find("input size ="), std::string::npos);
}

// No output may be or replace the input or the reference: whichever way the
// name reaches it, the run is refused before anything is created.
struct ClashCase {
    const char* label;
    const char* option;
    // Builds the output name from the scratch directory, the input and the reference.
    std::string (*outputName)(const ScratchDirectory&, const std::string& input, const std::string& reference);
};

void PrintTo(const ClashCase& clash, std::ostream* stream)
{
    *stream << clash.label;
}

class OutputClash : public testing::TestWithParam<ClashCase> {};

TEST_P(OutputClash, IsRefusedAndTheInputStaysUnchanged)
{
    ScratchDirectory scratch;
    const std::string input = scratch.file("input.mov");
    const std::string reference = scratch.file("reference.mov");
    std::filesystem::copy_file(fixture, input);
    std::filesystem::copy_file(intactFixture, reference);
    const std::uint64_t inputSum = checksum(readFile<std::string>(input));
    const std::uint64_t referenceSum = checksum(readFile<std::string>(reference));

    const std::string output = GetParam().outputName(scratch, input, reference);
    const VantrelResult result =
        runVantrel({"-i", input, "-ref", reference, GetParam().option, output}, scratch.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesStartingWith(result.output, "[ERROR] refusing to write ").size(), 1u) << result.output;
    EXPECT_EQ(result.output.find("scan end"), std::string::npos);
    EXPECT_EQ(checksum(readFile<std::string>(input)), inputSum);
    EXPECT_EQ(checksum(readFile<std::string>(reference)), referenceSum);
}

INSTANTIATE_TEST_SUITE_P(
    ScanJob, OutputClash,
    testing::Values(
        ClashCase{"MovieIsInput", "-o", [](const ScratchDirectory&, const std::string& input,
                                           const std::string&) { return input; }},
        ClashCase{"RawVideoIsInput", "-ov", [](const ScratchDirectory&, const std::string& input,
                                                const std::string&) { return input; }},
        ClashCase{"RawAudioIsInput", "-oa", [](const ScratchDirectory&, const std::string& input,
                                                const std::string&) { return input; }},
        ClashCase{"MovieIsReference", "-o", [](const ScratchDirectory&, const std::string&,
                                               const std::string& reference) { return reference; }},
        ClashCase{"RawAudioIsReference", "-oa", [](const ScratchDirectory&, const std::string&,
                                                    const std::string& reference) { return reference; }},
        ClashCase{"InputSpelledOtherwise", "-ov",
                  [](const ScratchDirectory& scratch, const std::string&, const std::string&) {
                      return scratch.path().string() + "/./sub/../input.mov";
                  }},
        ClashCase{"HardLinkToInput", "-oa",
                  [](const ScratchDirectory& scratch, const std::string& input, const std::string&) {
                      const std::string link = scratch.file("hard.aac");
                      std::filesystem::create_hard_link(input, link);
                      return link;
                  }},
        ClashCase{"SymbolicLinkToInput", "-ov",
                  [](const ScratchDirectory& scratch, const std::string& input, const std::string&) {
                      const std::string link = scratch.file("soft.h264");
                      std::filesystem::create_symlink(input, link);
                      return link;
                  }},
        ClashCase{"SymbolicLinkToReference", "-o",
                  [](const ScratchDirectory& scratch, const std::string&, const std::string& reference) {
                      const std::string link = scratch.file("soft.mov");
                      std::filesystem::create_symlink(reference, link);
                      return link;
                  }}),
    ReadableParamName());

TEST(ScanJob, LogFileThatIsTheInputIsRefused)
{
    ScratchDirectory scratch;
    const std::string input = scratch.write("vantrel.txt", patternBytes(1000));
    const std::uint64_t sum = checksum(readFile<std::string>(input));
    const VantrelResult result = runVantrel({"-i", "vantrel.txt", "-log"}, scratch.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesStartingWith(result.output, "[ERROR] refusing to write vantrel.txt").size(), 1u);
    EXPECT_EQ(checksum(readFile<std::string>(input)), sum);
}

TEST(ScanJob, RawStreamThatCannotBeCreatedEndsWithAnError)
{
    ScratchDirectory scratch;
    const VantrelResult result =
        runVantrel({"-i", fixture, "-oa", scratch.file("missing/dir/audio.aac")}, scratch.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesStartingWith(result.output, "[ERROR] option -oa " + scratch.file("missing/dir/audio.aac")).size(), 1u);
}

// The raw streams next to the movie: an H.264 byte stream a decoder plays
// whole, and the bare AAC frames of the movie's sound track.
TEST(ScanJob, RawStreamsOfTheirOwnAreCreated)
{
    REQUIRE_FFMPEG();
    ScratchDirectory scratch;
    const std::string movie = scratch.file("out.mov"), audio = scratch.file("audio.aac"),
                      video = scratch.file("video.h264");
    const VantrelResult result = runVantrel(
        {"-i", fixture, "-ref", referenceFixture, "-single", "-o", movie, "-oa", audio, "-ov", video}, scratch.path());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(decodeErrors(video), "");
    EXPECT_EQ(decodedFrames(video), decodedFrames(intactFixture));
    const std::string rawAudio = readFile<std::string>(audio);
    EXPECT_EQ(rawAudio, audioData(movie));
    // The sound is the recording's, at most a frame at its start missing.
    const std::string recorded = audioData(intactFixture);
    ASSERT_FALSE(rawAudio.empty());
    EXPECT_TRUE(recorded.ends_with(rawAudio));
    EXPECT_GT(rawAudio.size(), recorded.size() * 99 / 100);
}
