// The analyser line-up in a whole scan job: the tool's own rows and which of
// them take part for each kind of recording; with recording stand-ins, which
// analysers are built under which options, the calls each gets and in which
// order, and the progress reports of the application object.

#include "app/Vantrel.h"
#include "movie/OutputMovie.h"
#include "scan_fixtures.h"
#include "support/param_names.h"
#include "support/fixture_path.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

namespace {

// Runs whole scan jobs through a subclass of the application class and checks them by the lines
// they print, the samples they gather and the calls their analysers receive. Most job tests put
// four recorder analysers in place of the tool's own table; each recorder writes its calls into
// this one list, so the order across analysers can be compared as a whole. Because the list is
// global, a test that reads it must clear it before it builds the application object. The other
// tests check the tool's own table, alone and in repairs of fixtures, and drive progress and
// cancelling with an empty line-up and a clock set by hand.
std::vector<std::string> events;

// An analyser that records every call it gets; Tag names it, Active answers isActive.
template <char Tag, bool Active>
class Recorder : public StreamAnalyser {
public:
    Recorder(OutputMovie* movie, ScanView scan)
        : StreamAnalyser(movie, scan)
    {
        // Events are the tag and the call, such as "A built". A recorder that is built but not
        // active still leaves "built", "isActive" and "destroyed", which tells it apart from one
        // that was never built.
        record("built");
    }
    ~Recorder() override { record("destroyed"); }

    // One video sample handed over proves the pointers; each recorder has
    // bytes of its own (A at 100, B at 200, ...), as no two samples overlap.
    static constexpr std::int64_t samplePosition = 100 * (Tag - 'A' + 1);

    // Claims exactly one offset, so each active recorder yields at most one sample per scan. Calls
    // of probe and analyse are not put in the event list, which holds only the steps of an
    // analyser's life; the sample handed over stands for them.
    bool probe(std::int64_t offset, const std::uint8_t*, std::uint32_t) override
    {
        return offset == samplePosition;
    }
    bool analyse(std::int64_t offset, ScanBuffer& input) override
    {
        // The sample is 50 bytes long and the positions lie 100 apart: A covers 100 to 149, B 200
        // to 249. An input must therefore hold at least 450 bytes for D's sample to fit.
        m_movie->add_video_samples(input, static_cast<std::uint64_t>(offset), 50, 0);
        return false;
    }
    void finish(ScanBuffer&) override { record("finish"); }
    void start() override { record("start"); }
    bool isActive() override
    {
        record("isActive");
        return Active;
    }
    // The tag must stay the last character: the line-up test reads it back from the end of the
    // printed line to work out the sample offset.
    std::string name() override { return std::string("Recorder") + Tag; }

private:
    void record(const char* what) { events.push_back(std::string(1, Tag) + " " + what); }
};

// One row for each build condition, so the options of a run alone decide which recorders appear. B
// answers false to isActive: it is built in every recorded run but must never be started, finished
// or named as in use.
const std::vector<AnalyserRow> recorderRows = {
    {BuiltWhen::AtomOptions, &makeAnalyser<Recorder<'A', true>>},
    {BuiltWhen::Always, &makeAnalyser<Recorder<'B', false>>},
    {BuiltWhen::PcmWithoutQtrc, &makeAnalyser<Recorder<'C', true>>},
    {BuiltWhen::WithoutQtrc, &makeAnalyser<Recorder<'D', true>>},
};

class TestVantrel : public Vantrel {
public:
    // Replaces the inherited line-up before run is called. The rows come in by value, so moving
    // them leaves the caller's table as it was.
    explicit TestVantrel(std::vector<AnalyserRow> rows) { lineUp = std::move(rows); }

    // Stores each reported percentage and, once cancelAfter reports have come in, asks the scan to
    // stop. The request is made from inside the hook, as an application would make it while a job
    // is running.
    void onProgress() override
    {
        reported.push_back(progress);
        if (cancelAfter > 0 && static_cast<int>(reported.size()) >= cancelAfter) cancelRequested = true;
    }

    // Runs the command line and answers what it printed.
    std::string runCapturing(std::vector<std::string> arguments, int* exitCode = nullptr)
    {
        // The program name must go in before the pointers are taken: inserting at the front moves
        // the strings, and pointers gathered earlier would no longer be valid. After this the
        // vector stays unchanged until run returns.
        arguments.insert(arguments.begin(), "vantrel");
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        testing::internal::CaptureStdout();
        const int code = run(static_cast<int>(argv.size()), argv.data());
        if (exitCode) *exitCode = code;
        return testing::internal::GetCapturedStdout();
    }

    std::vector<double> reported;
    // Number of progress reports after which the hook asks to cancel; 0 never cancels.
    int cancelAfter = 0;
};

struct LineUpCase {
    std::vector<std::string> options;
    std::vector<std::string> expectedEvents;
    // The notice lines wanted, in scan order. The expected sample offsets are worked out from them
    // too, so a recorder named here must also hand over its sample.
    std::vector<std::string> usingLines;
};

// GoogleTest finds this by argument type and shows the options in its messages, for example
// "options -qtrc -pcm", in place of the raw bytes of the struct.
void PrintTo(const LineUpCase& lineUp, std::ostream* stream)
{
    *stream << "options";
    for (const std::string& option : lineUp.options) *stream << ' ' << option;
}

class LineUp : public testing::TestWithParam<LineUpCase> {};

}

TEST_P(LineUp, BuildsActivatesStartsAndFinishesInOrder)
{
    ScratchDirectory scratch;
    const std::string input = scratch.write("input.bin", patternBytes(1000));
    // The cases share one process when run together, so events of an earlier case must go first.
    events.clear();
    std::string output;
    {
        // The inner block ends the application object's life before the events are compared; the
        // "destroyed" entries are written only then.
        TestVantrel vantrel(recorderRows);
        std::vector<std::string> arguments = {"-i", input};
        arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
        int exitCode = -1;
        output = vantrel.runCapturing(arguments, &exitCode);
        EXPECT_EQ(exitCode, 0);
        // Every active analyser hands over its one sample, in scan order.
        std::vector<std::uint64_t> expectedOffsets;
        // The last letter gives the offset: a line ending in "RecorderD" gives 'D' - 'A' + 1 = 4,
        // so 400.
        for (const std::string& line : GetParam().usingLines)
            expectedOffsets.push_back(100u * static_cast<std::uint64_t>(line.back() - 'A' + 1));
        std::vector<std::uint64_t> offsets;
        for (const Sample& sample : vantrel.getSamples()) offsets.push_back(sample.offset);
        EXPECT_EQ(offsets, expectedOffsets);
    }
    EXPECT_EQ(events, GetParam().expectedEvents);
    EXPECT_EQ(linesStartingWith(output, "[NOTICE] using analyser: "), GetParam().usingLines);
    // The analysers are announced before the input size is printed.
    EXPECT_LT(output.find("using analyser"), output.find("[NOTICE] input size = 1000"));
}

// With no options only B and D are built; "-pcm" adds C. "-qtrc" brings in A and shuts out C and
// D, even with "-pcm" beside it. "-atomdump" also brings in A but leaves D in place. Every step
// runs through all its analysers in row order before the next step begins, and destruction follows
// that same order.
INSTANTIATE_TEST_SUITE_P(
    ScanJob, LineUp,
    testing::Values(
        LineUpCase{{},
                   {"B built", "D built", "B isActive", "D isActive", "D start", "D finish", "B destroyed",
                    "D destroyed"},
                   {"[NOTICE] using analyser: RecorderD"}},
        LineUpCase{{"-pcm"},
                   {"B built", "C built", "D built", "B isActive", "C isActive", "D isActive", "C start", "D start",
                    "C finish", "D finish", "B destroyed", "C destroyed", "D destroyed"},
                   {"[NOTICE] using analyser: RecorderC", "[NOTICE] using analyser: RecorderD"}},
        LineUpCase{{"-qtrc", "-pcm"},
                   {"A built", "B built", "A isActive", "B isActive", "A start", "A finish", "A destroyed",
                    "B destroyed"},
                   {"[NOTICE] using analyser: RecorderA"}},
        LineUpCase{{"-atomdump"},
                   {"A built", "B built", "D built", "A isActive", "B isActive", "D isActive", "A start", "D start",
                    "A finish", "D finish", "A destroyed", "B destroyed", "D destroyed"},
                   {"[NOTICE] using analyser: RecorderA", "[NOTICE] using analyser: RecorderD"}}), ReadableParamName());

namespace {

struct ToolRow {
    const char* analyser;
    BuiltWhen when;
};

}

TEST(ToolLineUp, RowsInScanOrderWithTheirBuildConditions)
{
    // The order is part of what is tested, so a new analyser needs its row here at the place it
    // has in the tool's table.
    const ToolRow expected[] = {
        {"AtomScanner", BuiltWhen::AtomOptions},
        {"MDATAnalyser", BuiltWhen::Always},
        {"PCMAnalyser", BuiltWhen::PcmWithoutQtrc},
        {"ICODAnalyser", BuiltWhen::WithoutQtrc},
        {"MPEG2Analyser", BuiltWhen::WithoutQtrc},
        {"AVC1Analyser", BuiltWhen::WithoutQtrc},
        {"HEVCAnalyser", BuiltWhen::WithoutQtrc},
        {"MP4VAnalyser", BuiltWhen::WithoutQtrc},
        {"AACAnalyser", BuiltWhen::WithoutQtrc},
        {"JPEGAnalyser", BuiltWhen::WithoutQtrc},
        {"DVCAnalyser", BuiltWhen::WithoutQtrc},
        {"ProResAnalyser", BuiltWhen::WithoutQtrc},
    };
    const std::vector<AnalyserRow>& rows = analyserLineUp();
    // Must stop the test on a mismatch, since the loop indexes the expected rows by the size of
    // the tool's table.
    ASSERT_EQ(rows.size(), std::size(expected));
    OutputMovie movie;
    ScanInfo scanInfo;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each analyser is given the movie and a view of the scan state. Both are declared outside
        // the loop so that they outlive it.
        const std::unique_ptr<StreamAnalyser> analyser(rows[i].make(&movie, scanInfo.view()));
        EXPECT_EQ(analyser->name(), expected[i].analyser) << "row " << i;
        EXPECT_EQ(rows[i].when, expected[i].when) << expected[i].analyser;
    }
}

// An analyser that learns the recording's family says so through the scan
// state; the line-up leaves AAC to the AAC analyser only for the families
// whose AAC chunks vary in size, and never takes option "aac" back.
TEST(ToolLineUp, AacIsLeftToItsAnalyserOnlyForFamiliesOfVaryingChunks)
{
    struct Case {
        CodecFamily learnt;
        const char* audioCodec;
        bool aacBefore;
        bool aacAfter;
    };
    // Only MPEG-2 and MPEG-4 with "mp4a" sound turn the option on. Other sound, or no codec name,
    // leaves it off, and so do the other families tried. The last two rows start with the option
    // on and must keep it, even where the sound is "sowt".
    const Case cases[] = {
        {CodecFamily::Mpeg2, "mp4a", false, true},
        {CodecFamily::Mpeg4, "mp4a", false, true},
        {CodecFamily::Mpeg2, "twos", false, false},
        {CodecFamily::Mpeg4, "", false, false},
        {CodecFamily::Jpeg, "mp4a", false, false},
        {CodecFamily::Avc, "mp4a", false, false},
        {CodecFamily::Avc, "mp4a", true, true},
        {CodecFamily::Mpeg2, "sowt", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(videoClassOf(c.learnt).name() + " with '" + c.audioCodec + "'");
        // A fresh movie and scan state for each row, so an option switched on by one row cannot
        // carry over into the next.
        OutputMovie movie;
        movie.audio.codec = c.audioCodec;
        ScanInfo scanInfo;
        scanInfo.settings.aac = c.aacBefore;
        followFamilies(scanInfo, movie);
        // followFamilies has to install the callback; without one the test stops here rather than
        // calling it.
        ASSERT_TRUE(scanInfo.state.familyLearnt);
        scanInfo.state.familyLearnt(c.learnt);
        EXPECT_EQ(scanInfo.settings.aac, c.aacAfter);
    }
}

namespace {

// Which of the tool's analysers take part, in scan order, for a recording
// repaired with its reference (or none) and the options that switch analysers.
struct ToolCase {
    const char* label;
    std::string broken;
    std::string reference;  // empty: the input is its own reference
    std::vector<std::string> options;
    // Names of the analysers that must be announced, in scan order, without the notice text before
    // them.
    std::vector<std::string> taking;
};

void PrintTo(const ToolCase& c, std::ostream* stream)
{
    *stream << c.label;
}

// name: a fixture as testdata::fixture takes it, a .mov unless it says otherwise.
ToolCase withReference(const char* label, const std::string& name, std::vector<std::string> options,
    std::vector<std::string> taking)
{
    // One fixture name gives both files: the broken recording and the reference that goes with it.
    return {label, testdata::fixture(name, "broken"), testdata::fixture(name, "ref"), std::move(options),
        std::move(taking)};
}

class ToolLineUpTakesPart : public testing::TestWithParam<ToolCase> {};

}

TEST_P(ToolLineUpTakesPart, OnlyTheAnalysersOfTheRecordingInScanOrder)
{
    const ToolCase& c = GetParam();
    ScratchDirectory scratch;
    std::vector<std::string> arguments = {"-i", c.broken, "-o", scratch.file("out.mov")};
    // With no reference the option is left out altogether rather than passed with an empty value.
    if (!c.reference.empty()) arguments.insert(arguments.end(), {"-ref", c.reference});
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    TestVantrel vantrel(analyserLineUp());
    const std::string output = vantrel.runCapturing(arguments);
    std::vector<std::string> expected;
    for (const std::string& name : c.taking) expected.push_back("[NOTICE] using analyser: " + name);
    // Whole lists are compared, so an analyser too many or a changed order fails just as a missing
    // one does.
    EXPECT_EQ(linesStartingWith(output, "[NOTICE] using analyser: "), expected);
}

// The first three rows use one recording and change only the options: "-nfd" adds MDATAnalyser,
// while "-qtrc" leaves only AtomScanner, whatever "-pcm" asks for. PCMAnalyser comes in only with
// "-pcm", so the MPEG-2 recording with PCM sound is left to its video analyser. Without a
// reference, HEVCAnalyser and MDATAnalyser stay out.
INSTANTIATE_TEST_SUITE_P(Recordings, ToolLineUpTakesPart,
    testing::Values(
        withReference("H264Aac", "h264_nobframes_aac", {}, {"AVC1Analyser", "AACAnalyser"}),
        withReference("H264AacNfd", "h264_nobframes_aac", {"-nfd"}, {"MDATAnalyser", "AVC1Analyser", "AACAnalyser"}),
        withReference("H264AacQtrc", "h264_nobframes_aac", {"-qtrc", "-pcm"}, {"AtomScanner"}),
        withReference("H264SowtPcm", "h264_nobframes_sowt", {"-pcm"}, {"PCMAnalyser", "AVC1Analyser"}),
        withReference("HevcAacAtomdump", "hevc_aac", {"-atomdump"}, {"AtomScanner", "HEVCAnalyser", "AACAnalyser"}),
        withReference("Mpeg2In24", "mpeg2_in24", {}, {"MPEG2Analyser"}),
        withReference("Mpeg4Aac", "mpeg4_aac.mp4", {}, {"MP4VAnalyser", "AACAnalyser"}),
        withReference("MjpegTwos", "mjpeg_twos", {}, {"JPEGAnalyser"}),
        withReference("DvPal", "dv_pal_sowt", {}, {"DVCAnalyser"}),
        withReference("ProResPcm", "prores422hq_twos", {"-pcm"}, {"PCMAnalyser", "ProResAnalyser"}),
        withReference("Aic", "aic_sowt", {}, {"ICODAnalyser"}),
        // Nothing names the codecs: every analyser that can name its own.
        ToolCase{"NoReference", testdata::fixture("h264_nobframes_aac", "broken"), "", {},
            {"ICODAnalyser", "MPEG2Analyser", "AVC1Analyser", "MP4VAnalyser", "AACAnalyser", "JPEGAnalyser",
                "DVCAnalyser", "ProResAnalyser"}}),
    ReadableParamName());

TEST(ScanJob, SimulatedScanBuildsNoAnalyser)
{
    ScratchDirectory scratch;
    const std::string input = scratch.write("input.bin", patternBytes(1000));
    events.clear();
    {
        TestVantrel vantrel(recorderRows);
        const std::string output = vantrel.runCapturing({"-i", input, "-sim"});
        EXPECT_TRUE(linesStartingWith(output, "[NOTICE] using analyser: ").empty());
        // That the job ended shows in nothing but its closing line.
        EXPECT_EQ(linesStartingWith(output, "[INFO] scan end").size(), 1u);
    }
    // Stricter than the missing notices: B's row is built under any options in a normal job, so an
    // empty list shows that no recorder was even constructed.
    EXPECT_TRUE(events.empty());
}

// The options are percentages of the input: 60 and 40 of 1000 bytes give offsets 600 and 400. The
// scan starts past its limit and stops before D, the one active recorder here, can hand over
// anything.
TEST(ScanJob, StartBeyondStopEndsAtOnceAndTheJobStillEnds)
{
    ScratchDirectory scratch;
    const std::string input = scratch.write("input.bin", patternBytes(1000));
    TestVantrel vantrel(recorderRows);
    const std::string output = vantrel.runCapturing({"-i", input, "-start", "60", "-stop", "40"});
    EXPECT_NE(output.find("[NOTICE] start ofs  = 600\n[NOTICE]  stop ofs  = 400\n"), std::string::npos);
    EXPECT_EQ(linesStartingWith(output, "[NOTICE] stopped"),
              std::vector<std::string>{"[NOTICE] stopped: maxofs reached (400)"});
    EXPECT_TRUE(vantrel.getSamples().empty());
    EXPECT_EQ(linesStartingWith(output, "[NOTICE] nothing to dump").size(), 1u);
    // That the job ended shows in nothing but its closing line.
    EXPECT_EQ(linesStartingWith(output, "[INFO] scan end").size(), 1u);
}

// A stop of 0 means no limit, although it is printed as offset 0. D's sample at 400 proves that
// the scan went on; it is the only one, as D is the only active recorder without options.
TEST(ScanJob, StopZeroScansToTheEnd)
{
    ScratchDirectory scratch;
    const std::string input = scratch.write("input.bin", patternBytes(1000));
    TestVantrel vantrel(recorderRows);
    const std::string output = vantrel.runCapturing({"-i", input, "-stop", "0"});
    EXPECT_NE(output.find("[NOTICE]  stop ofs  = 0\n"), std::string::npos);
    EXPECT_TRUE(linesStartingWith(output, "[NOTICE] stopped").empty());
    EXPECT_EQ(vantrel.getSamples().size(), 1u);
}

TEST(ScanJob, ProgressFollowsTheClockAndCallsTheHook)
{
    ScratchDirectory scratch;
    const std::string input = scratch.write("input.bin", patternBytes(10000));
    TestVantrel vantrel({});
    std::int64_t seconds = 0;
    // Every reading of this clock is one second later than the last, so time passes for the scan
    // however fast it runs, and the reports do not depend on the machine's speed.
    vantrel.setClock([&seconds] { return seconds++; });
    const std::string output = vantrel.runCapturing({"-i", input});
    // The progress line is the report the user sees; the hook is the other.
    EXPECT_EQ(linesStartingWith(output, "[INFO] progress ofs="),
              (std::vector<std::string>{"[INFO] progress ofs=        5000 - 50%",
                                        "[INFO] progress ofs=       10000 - 100%"}));
    // The hook gets the same percentages as the printed lines: 5000 of 10000 bytes is 50, the end
    // is 100.
    EXPECT_EQ(vantrel.reported, (std::vector<double>{50.0, 100.0}));
}

TEST(ScanJob, StoppedClockGivesNoProgress)
{
    ScratchDirectory scratch;
    const std::string input = scratch.write("input.bin", patternBytes(10000));
    TestVantrel vantrel({});
    // The clock gives the same second at each reading. The input is as large as in the test
    // before, so only the standing time can hold the reports back.
    vantrel.setClock([] { return std::int64_t{42}; });
    const std::string output = vantrel.runCapturing({"-i", input});
    // Progress is a log line: its absence is the behaviour.
    EXPECT_TRUE(linesStartingWith(output, "[INFO] progress").empty());
    EXPECT_TRUE(vantrel.reported.empty());
}

TEST(ScanJob, CancelRequestStopsTheScanButNotTheEndOfTheJob)
{
    ScratchDirectory scratch;
    const std::string input = scratch.write("input.bin", patternBytes(10000));
    TestVantrel vantrel({});
    // Cancels at the first report, which comes halfway at 5000 bytes; the report at 100% must then
    // be missing, which leaves a single progress line.
    vantrel.cancelAfter = 1;
    std::int64_t seconds = 0;
    vantrel.setClock([&seconds] { return seconds++; });
    const std::string output = vantrel.runCapturing({"-i", input});
    // The progress line is the report the user sees; the job's end shows in its closing line.
    EXPECT_EQ(linesStartingWith(output, "[INFO] progress ofs=").size(), 1u);
    EXPECT_EQ(linesStartingWith(output, "[NOTICE] stopped"),
              std::vector<std::string>{"[NOTICE] stopped: user cancel request"});
    EXPECT_EQ(linesStartingWith(output, "[INFO] scan end").size(), 1u);
}
