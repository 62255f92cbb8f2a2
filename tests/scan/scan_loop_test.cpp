// The scan loop: which positions it offers, with which window bytes, where a
// taken position resumes, the stop offset and the progress reports.

#include "app/scan_loop.h"
#include "app/scan_range.h"
#include "scan_fixtures.h"
#include "support/param_names.h"
#include "support/recording_buffer.h"

#include "core/byte_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <sched.h>

namespace {

constexpr std::uint64_t scanWindow = 0x800000;

struct LoopRun {
    std::vector<std::uint8_t> bytes;
    ScratchDirectory scratch;
    std::string path;
    ScanInfo scanInfo;
    ManualClock clock;

    explicit LoopRun(std::size_t size)
        : bytes(patternBytes(size))
        , path(scratch.write("input.bin", bytes))
    {
        scanInfo.settings.maxOffset = 0;
    }

    void run(const std::vector<StreamAnalyser*>& analysers, std::uint64_t window = scanWindow,
             ProgressHook hook = nullptr)
    {
        ScanBuffer input(path, window);
        ScanLoop(input, scanInfo, analysers, clock.function(), std::move(hook)).run();
    }
};

std::vector<std::uint32_t> availableCounts(const FakeAnalyser& analyser)
{
    std::vector<std::uint32_t> counts;
    for (const auto& offer : analyser.offers) counts.push_back(offer.available);
    return counts;
}

std::vector<std::uint32_t> countingDown(std::uint32_t from, std::uint32_t to)
{
    std::vector<std::uint32_t> counts;
    for (std::uint32_t count = from; count >= to; --count) counts.push_back(count);
    return counts;
}

}

TEST(ScanLoop, SmallInputIsOneBlockWithCountsDownToOne)
{
    LoopRun run(100);
    FakeAnalyser analyser(run.scanInfo.view(), &run.bytes);
    run.run({&analyser});
    EXPECT_EQ(analyser.positions(), range(0, 99));
    EXPECT_EQ(availableCounts(analyser), countingDown(100, 1));
    EXPECT_EQ(analyser.windowFaults, 0);
}

TEST(ScanLoop, KeepsFiveThousandBytesOfLookAheadUntilTheLastBlock)
{
    LoopRun run(10000);
    FakeAnalyser analyser(run.scanInfo.view(), &run.bytes);
    run.run({&analyser});
    ASSERT_EQ(analyser.positions(), range(0, 9999));
    std::vector<std::uint32_t> expected = countingDown(10000, 5001);
    const std::vector<std::uint32_t> last = countingDown(5000, 1);
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(availableCounts(analyser), expected);
    EXPECT_EQ(analyser.windowFaults, 0);
}

TEST(ScanLoop, InputOfThirtyTwoBytesOrLessOffersNothing)
{
    for (std::size_t size : {0, 1, 20, 32}) {
        LoopRun run(size);
        LogCapture log;
        FakeAnalyser analyser(run.scanInfo.view(), &run.bytes);
        run.clock.now += 5;
        run.run({&analyser});
        EXPECT_TRUE(analyser.offers.empty()) << size;
        // Progress is a log line: its absence is the behaviour.
        EXPECT_TRUE(log.linesStartingWith("[INFO] progress ofs=").empty()) << size;
    }
}

// Every position from the start to the end is offered once, in order, with
// the file's bytes behind the pointer, whatever the window and block edges.
struct EdgeCase {
    std::size_t size;
    std::uint64_t window;
};

void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.size << " bytes window " << c.window; }

class BlockEdges : public testing::TestWithParam<EdgeCase> {};

TEST_P(BlockEdges, EveryPositionIsOfferedOnceWithItsBytes)
{
    LoopRun run(GetParam().size);
    FakeAnalyser analyser(run.scanInfo.view(), &run.bytes);
    run.run({&analyser}, GetParam().window);
    EXPECT_EQ(analyser.positions(), range(0, static_cast<std::int64_t>(GetParam().size) - 1));
    EXPECT_EQ(analyser.windowFaults, 0);
    for (const auto& offer : analyser.offers) {
        const std::uint64_t left = GetParam().size - static_cast<std::uint64_t>(offer.position);
        ASSERT_GE(offer.available, std::min<std::uint64_t>(5001, left)) << offer.position;
    }
    EXPECT_EQ(run.scanInfo.state.offset, static_cast<std::int64_t>(GetParam().size));
}

INSTANTIATE_TEST_SUITE_P(ScanLoop, BlockEdges,
                         testing::Values(EdgeCase{33, scanWindow}, EdgeCase{5032, scanWindow},
                                         EdgeCase{5033, scanWindow}, EdgeCase{5034, scanWindow},
                                         EdgeCase{0x2000, scanWindow}, EdgeCase{0x2000, 0x2000},
                                         EdgeCase{0x2001, 0x2000}, EdgeCase{3 * 0x2000 + 17, 0x2000},
                                         EdgeCase{40000, 0x2000}, EdgeCase{40000, 0x3000}), ReadableParamName());

TEST(ScanLoop, TakenPositionResumesWhereTheAnalyserSays)
{
    LoopRun run(10000);
    FakeAnalyser analyser(run.scanInfo.view(), &run.bytes);
    analyser.probeAnswer = [](std::int64_t position) { return position == 1000; };
    analyser.takeAnswer = [](std::int64_t) { return true; };
    analyser.resumeAt = [](std::int64_t) { return 1500; };
    run.run({&analyser});
    std::vector<std::int64_t> expected = range(0, 1000);
    const std::vector<std::int64_t> rest = range(1500, 9999);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(analyser.positions(), expected);
    EXPECT_EQ(analyser.analysed, std::vector<std::int64_t>{1000});
}

TEST(ScanLoop, TakeThatLeavesTheOffsetAloneResumesAtTheEndOfTheStep)
{
    LoopRun run(10000);
    FakeAnalyser analyser(run.scanInfo.view(), &run.bytes);
    analyser.probeAnswer = [](std::int64_t position) { return position == 1000; };
    analyser.takeAnswer = [](std::int64_t) { return true; };
    run.run({&analyser});
    std::vector<std::int64_t> expected = range(0, 1000);
    const std::vector<std::int64_t> rest = range(5000, 9999);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(analyser.positions(), expected);
}

// The window is read as far as the positions offered reach: a sample taken
// and jumped past is never read through it, and every position still gets
// its look-ahead with the file's bytes.
TEST(ScanLoop, BytesJumpedPastAreNeverReadIntoTheWindow)
{
    constexpr std::uint64_t window = 0x100000;
    constexpr std::int64_t taken = window + 10;
    constexpr std::int64_t resume = window + 600000;
    LoopRun run(3 * window);
    FakeAnalyser analyser(run.scanInfo.view(), &run.bytes);
    analyser.probeAnswer = [](std::int64_t position) { return position == taken; };
    analyser.takeAnswer = [](std::int64_t) { return true; };
    analyser.resumeAt = [](std::int64_t) { return resume; };
    RecordingBuffer input(run.path, window);
    ScanLoop(input, run.scanInfo, {&analyser}, run.clock.function(), nullptr).run();

    std::vector<std::int64_t> expected = range(0, taken);
    const std::vector<std::int64_t> rest = range(resume, 3 * window - 1);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(analyser.positions(), expected);
    EXPECT_EQ(analyser.windowFaults, 0);
    const auto size = static_cast<std::int64_t>(run.bytes.size());
    for (const FakeAnalyser::Offer& offer : analyser.offers)
        ASSERT_GE(std::int64_t {offer.available}, std::min<std::int64_t>(5001, size - offer.position)) << offer.position;
    const std::uint64_t readTo = taken + ScanLoop::firstStretch + ScanLoop::lookAhead;
    EXPECT_FALSE(input.readAny(readTo, resume));
    EXPECT_TRUE(input.readAny(resume, resume + 1));
}

// Positions no analyser wants are passed over unread, and every wanted one
// is still offered with its bytes; one analyser that wants them all keeps
// every position offered.
TEST(ScanLoop, PositionsNoAnalyserWantsAreNeverRead)
{
    constexpr std::uint64_t window = 0x100000;
    static constexpr std::int64_t skipFrom = 2 * window;
    static constexpr std::int64_t skipTo = 3 * window + 10;
    for (const bool otherWantsAll : {false, true}) {
        LoopRun run(4 * window);
        FakeAnalyser skipping(run.scanInfo.view(), &run.bytes, "Skipping");
        skipping.wantedFrom = [](std::int64_t position) {
            return position < skipFrom ? position : std::max(position, skipTo);
        };
        FakeAnalyser other(run.scanInfo.view(), &run.bytes, "Other");
        other.wantedFrom = [](std::int64_t) { return INT64_MAX; };
        if (otherWantsAll) other.wantedFrom = nullptr;
        RecordingBuffer input(run.path, window);
        ScanLoop(input, run.scanInfo, {&skipping, &other}, run.clock.function(), nullptr).run();

        const std::vector<std::int64_t> offered = skipping.positions();
        EXPECT_EQ(skipping.windowFaults, 0);
        const std::vector<std::int64_t> before = range(0, skipFrom - 1);
        const std::vector<std::int64_t> after = range(skipTo, 4 * window - 1);
        EXPECT_TRUE(std::includes(offered.begin(), offered.end(), before.begin(), before.end())) << otherWantsAll;
        EXPECT_TRUE(std::includes(offered.begin(), offered.end(), after.begin(), after.end())) << otherWantsAll;
        const std::uint64_t readTo = skipFrom + ScanLoop::lastStretch + ScanLoop::lookAhead;
        if (otherWantsAll) {
            EXPECT_EQ(offered, range(0, 4 * window - 1));
        } else {
            EXPECT_FALSE(input.readAny(readTo, skipTo));
            EXPECT_LT(offered.size(), 4 * window - (skipTo - readTo));
        }
    }
}

namespace {

// The first CPU of `all` alone.
cpu_set_t firstCpuOf(const cpu_set_t& all)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    return one;
}

}

// The window is read ahead on a thread where the process may use a second
// CPU; on one, the scan reads alone. Either way every position is offered
// with the file's bytes.
TEST(ScanLoop, ReadsAheadOnlyWithASecondCpu)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU";
    const cpu_set_t one = firstCpuOf(all);
    for (const bool oneCpu : {false, true}) {
        LoopRun run(3 * scanWindow);
        FakeAnalyser analyser(run.scanInfo.view(), &run.bytes);
        RecordingBuffer input(run.path, scanWindow);
        ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), oneCpu ? &one : &all), 0);
        ScanLoop(input, run.scanInfo, {&analyser}, run.clock.function(), nullptr).run();
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        EXPECT_EQ(analyser.offers.size(), 3 * scanWindow) << oneCpu;
        EXPECT_EQ(analyser.windowFaults, 0) << oneCpu;
        if (oneCpu) EXPECT_EQ(input.readsElsewhere, 0);
        else EXPECT_GT(input.readsElsewhere, 0);
    }
}

namespace {

// Noise, then runs of 0x00 and 0xFF in turn (erased flash of mixed values)
// of 64 KiB to about 300 KiB, then noise again.
struct MixedRuns {
    std::vector<std::uint8_t> bytes;
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
};

MixedRuns mixedRuns(std::int64_t from)
{
    MixedRuns made;
    made.bytes = patternBytes(static_cast<std::size_t>(from));
    std::mt19937 generator(3);
    for (int k = 0; k < 24; ++k) {
        const auto length = static_cast<std::int64_t>(0x10000 + generator() % 0x38000);
        const auto start = static_cast<std::int64_t>(made.bytes.size());
        made.bytes.insert(made.bytes.end(), static_cast<std::size_t>(length), k % 2 ? 0xFF : 0x00);
        made.runs.emplace_back(start, start + length);
    }
    const std::vector<std::uint8_t> tail = patternBytes(0x30000, 11);
    made.bytes.insert(made.bytes.end(), tail.begin(), tail.end());
    return made;
}

}  // namespace

// Runs of one value an analyser has measured are not read again when the
// window reaches them: their bytes are set, every position is still offered
// with the file's bytes, and the noise around them is read as before.
TEST(ScanLoop, RunsMeasuredAlreadyAreNotReadAgain)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const cpu_set_t one = firstCpuOf(all);
    // Far enough on that nothing read ahead at the first position reaches them.
    constexpr std::int64_t runsFrom = 3 << 20;
    const MixedRuns made = mixedRuns(runsFrom);
    ScratchDirectory scratch;
    const std::string path = scratch.write("card.bin", made.bytes);
    for (const std::uint64_t window : {std::uint64_t {0x100000}, scanWindow})
        for (const bool oneCpu : {false, true}) {
            SCOPED_TRACE(testing::Message() << "window " << window << (oneCpu ? ", one CPU" : ", reading ahead"));
            ScanInfo scanInfo;
            scanInfo.settings.maxOffset = 0;
            ManualClock clock;
            RecordingBuffer input(path, window);
            FakeAnalyser analyser(scanInfo.view(), &made.bytes);
            analyser.probeAnswer = [](std::int64_t position) { return position == 0; };
            analyser.takeAnswer = [&](std::int64_t) {
                // Measured as the sound analysers measure them, from their first byte on.
                for (const auto& [start, end] : made.runs)
                    EXPECT_EQ(oneValueRun(input, start, end - start + 1, true), end - start);
                input.clear();
                return false;
            };
            ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), oneCpu ? &one : &all), 0);
            ScanLoop(input, scanInfo, {&analyser}, clock.function(), nullptr).run();
            ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);

            EXPECT_EQ(analyser.offers.size(), made.bytes.size());
            EXPECT_EQ(analyser.windowFaults, 0);
            for (const auto& [start, end] : made.runs)
                EXPECT_FALSE(input.readAny(static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end)))
                    << "run at " << start;
            EXPECT_TRUE(input.readAny(made.runs.back().second, made.runs.back().second + 1));
        }
}

TEST(ScanLoop, ResumeOffsetFarBeyondTheEndEndsTheLoop)
{
    LoopRun run(10000);
    FakeAnalyser analyser(run.scanInfo.view(), &run.bytes);
    analyser.probeAnswer = [](std::int64_t position) { return position == 10; };
    analyser.takeAnswer = [](std::int64_t) { return true; };
    analyser.resumeAt = [](std::int64_t) { return INT64_MAX; };
    run.run({&analyser});
    EXPECT_EQ(analyser.positions(), range(0, 10));
}

// An analyser that takes a position but leaves the offset at or before it
// cannot stall the loop or move it backwards: the loop moves on by one byte
// and says so once.
class StalledOffset : public testing::TestWithParam<std::int64_t> {};

TEST_P(StalledOffset, LoopMovesOnByOneByteAndWarnsOnce)
{
    const std::int64_t shift = GetParam();
    LoopRun run(10000);
    LogCapture log;
    FakeAnalyser analyser(run.scanInfo.view(), &run.bytes, "Stubborn");
    analyser.probeAnswer = [](std::int64_t) { return true; };
    analyser.takeAnswer = [](std::int64_t) { return true; };
    analyser.resumeAt = [shift](std::int64_t position) { return shift == INT64_MIN ? shift : position + shift; };
    run.run({&analyser});
    // Near the end a block of 32 bytes or less is passed over without offers.
    EXPECT_EQ(analyser.positions(), range(0, 10000 - 33));
    EXPECT_EQ(analyser.windowFaults, 0);
    const auto warnings = log.linesStartingWith("[WARNING] ");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Stubborn"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ScanLoop, StalledOffset, testing::Values(0, -1, -6000, INT64_MIN), ReadableParamName());

TEST(ScanLoop, LaterAnalyserIsAskedOnlyWhenEarlierOneDoesNotTake)
{
    LoopRun run(100);
    FakeAnalyser first(run.scanInfo.view(), &run.bytes, "First");
    FakeAnalyser second(run.scanInfo.view(), &run.bytes, "Second");
    // Position 10: first probes true but does not take; 20: first takes.
    first.probeAnswer = [](std::int64_t position) { return position == 10 || position == 20; };
    first.takeAnswer = [](std::int64_t position) { return position == 20; };
    first.resumeAt = [](std::int64_t position) { return position + 1; };
    second.probeAnswer = [](std::int64_t position) { return position == 10 || position == 20; };
    run.run({&first, &second});
    EXPECT_EQ(first.analysed, (std::vector<std::int64_t>{10, 20}));
    EXPECT_EQ(second.analysed, std::vector<std::int64_t>{10});
    std::vector<std::int64_t> secondSees = range(0, 19);
    const std::vector<std::int64_t> rest = range(21, 99);
    secondSees.insert(secondSees.end(), rest.begin(), rest.end());
    EXPECT_EQ(second.positions(), secondSees);
}

namespace {
// An analyser whose probe answers true at listed positions, with the
// matching candidate search; it records the loop's promise before each
// analyse().
class ListedAnalyser : public FakeAnalyser {
public:
    ListedAnalyser(ScanView scan, std::vector<std::int64_t> listed, bool changesOthers, std::string name)
        : FakeAnalyser(scan, nullptr, std::move(name))
        , m_listed(std::move(listed))
        , m_changesOthers(changesOthers)
    {
        probeAnswer = [this](std::int64_t position) {
            return std::find(m_listed.begin(), m_listed.end(), position) != m_listed.end();
        };
    }
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t*, std::uint32_t count, std::uint32_t) override
    {
        for (std::int64_t position : m_listed)
            if (position >= offset) return static_cast<std::uint32_t>(std::min<std::int64_t>(position - offset, count));
        return count;
    }
    bool changedOthers() const override { return m_changesOthers; }
    void othersProbeNothingBefore(std::int64_t end) override { promises.push_back(end); }

    std::vector<std::int64_t> promises;

private:
    std::vector<std::int64_t> m_listed;
    bool m_changesOthers;
};
}

// Before each analyse() the loop promises the positions up to the nearest
// standing candidate of the others; nothing where one probes at the same
// position or a search was dropped by a change; up to the end of the
// block's positions (15000 of 20000 here) or the stop offset when none.
TEST(ScanLoop, PromisesNoOtherProbeBeforeTheOthersNextCandidate)
{
    for (const std::int64_t stop : {0, 650}) {
        LoopRun run(20000);
        run.scanInfo.settings.maxOffset = stop;
        ListedAnalyser a(run.scanInfo.view(), {100, 300}, false, "A");
        ListedAnalyser b(run.scanInfo.view(), {250, 300, 600}, true, "B");
        ListedAnalyser c(run.scanInfo.view(), {250, 700}, false, "C");
        LogCapture log;
        run.run({&a, &b, &c});
        EXPECT_EQ(a.analysed, (std::vector<std::int64_t>{100, 300}));
        EXPECT_EQ(a.promises, (std::vector<std::int64_t>{250, 300}));
        EXPECT_EQ(b.analysed, (std::vector<std::int64_t>{250, 300, 600}));
        EXPECT_EQ(b.promises, (std::vector<std::int64_t>{250, 300, stop == 0 ? 700 : 651}));
        if (stop == 0) {
            EXPECT_EQ(c.analysed, (std::vector<std::int64_t>{250, 700}));
            EXPECT_EQ(c.promises, (std::vector<std::int64_t>{250, 15000}));
        } else {
            EXPECT_EQ(c.analysed, std::vector<std::int64_t>{250});
        }
    }
}

TEST(ScanLoop, EmptyLineUpStillWalksTheWholeInput)
{
    LoopRun run(20000);
    LogCapture log;
    run.clock.now += 1;
    run.run({}, 0x2000);
    EXPECT_EQ(run.scanInfo.state.offset, 20000);
}

// Stop offsets: the positions up to the stop offset are offered, then the
// two stop lines of the inner and the head test.
struct StopCase {
    std::size_t size;
    std::int64_t startPercent;
    std::int64_t stopPercent;
    std::int64_t firstOffered;  // -1: none
    std::int64_t lastOffered;
    std::vector<std::string> stopLines;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.size << " bytes start " << c.startPercent << " stop " << c.stopPercent;
}

class StopOffsets : public testing::TestWithParam<StopCase> {};

TEST_P(StopOffsets, OfferUpToTheStopOffsetAndLogTheStop)
{
    const StopCase& c = GetParam();
    LoopRun run(c.size);
    LogCapture log;
    run.scanInfo.state.offset = percentOfSize(c.size, c.startPercent);
    run.scanInfo.settings.maxOffset = percentOfSize(c.size, c.stopPercent);
    FakeAnalyser analyser(run.scanInfo.view(), &run.bytes);
    run.run({&analyser});
    if (c.firstOffered < 0)
        EXPECT_TRUE(analyser.offers.empty());
    else
        EXPECT_EQ(analyser.positions(), range(c.firstOffered, c.lastOffered));
    EXPECT_EQ(log.linesStartingWith("[NOTICE] stopped"), c.stopLines);
}

INSTANTIATE_TEST_SUITE_P(
    ScanLoop, StopOffsets,
    testing::Values(
        StopCase{1000, 0, 50, 0, 500,
                 {"[NOTICE] stopped: maxofs reached", "[NOTICE] stopped: maxofs reached (500)"}},
        StopCase{1000, 60, 40, -1, 0, {"[NOTICE] stopped: maxofs reached (400)"}},
        StopCase{1000, 0, 0, 0, 999, {}},
        StopCase{1000, 0, 100, 0, 999, {}},
        StopCase{1000, 0, 150, 0, 999, {}},
        StopCase{1001, 50, 100, 500, 1000, {}},
        // Ten thousand bytes: the stop falls on the first position of the
        // second block...
        StopCase{10000, 0, 50, 0, 5000,
                 {"[NOTICE] stopped: maxofs reached", "[NOTICE] stopped: maxofs reached (5000)"}},
        // ...or inside the second block.
        StopCase{10000, 0, 70, 0, 7000,
                 {"[NOTICE] stopped: maxofs reached", "[NOTICE] stopped: maxofs reached (7000)"}},
        StopCase{1000, -5, 50, 0, 500,
                 {"[NOTICE] stopped: maxofs reached", "[NOTICE] stopped: maxofs reached (500)"}}), ReadableParamName());

TEST(ScanLoop, StopAtTheLastPositionOfABlockLogsOnlyTheHeadLine)
{
    LoopRun run(10000);
    LogCapture log;
    run.scanInfo.settings.maxOffset = 4999;
    FakeAnalyser analyser(run.scanInfo.view(), &run.bytes);
    run.run({&analyser});
    EXPECT_EQ(analyser.positions(), range(0, 4999));
    EXPECT_EQ(log.linesStartingWith("[NOTICE] stopped"),
              std::vector<std::string>{"[NOTICE] stopped: maxofs reached (4999)"});
}

TEST(ScanLoop, ProgressIsReportedOnlyWhenTheClockMoved)
{
    LoopRun run(40000);
    LogCapture log;
    FakeAnalyser analyser(run.scanInfo.view(), &run.bytes);
    // The clock moves by one second at positions 10000 and 20000.
    analyser.probeAnswer = [&run](std::int64_t position) {
        if (position == 10000 || position == 20000) ++run.clock.now;
        return false;
    };
    std::vector<double> hooked;
    run.run({&analyser}, 0x2000, [&hooked](double percent) {
        hooked.push_back(percent);
        return false;
    });
    // Blocks of 3192 positions in a window of 0x2000: reports after the
    // blocks that hold positions 10000 and 20000. The progress line is the
    // report the user sees; the hook is the other.
    EXPECT_EQ(log.linesStartingWith("[INFO] progress"),
              (std::vector<std::string>{"[INFO] progress ofs=       12768 - 31.92%",
                                        "[INFO] progress ofs=       22344 - 55.86%"}));
    ASSERT_EQ(hooked.size(), 2u);
    EXPECT_DOUBLE_EQ(hooked[0], 12768.0 / 40000.0 * 100.0);
    EXPECT_DOUBLE_EQ(hooked[1], 22344.0 / 40000.0 * 100.0);
}

TEST(ScanLoop, ProgressHookCanCancelTheScan)
{
    LoopRun run(800);
    LogCapture log;
    FakeAnalyser analyser(run.scanInfo.view(), &run.bytes);
    analyser.probeAnswer = [](std::int64_t position) { return position == 250; };
    analyser.takeAnswer = [&run](std::int64_t) {
        ++run.clock.now;
        return true;
    };
    analyser.resumeAt = [](std::int64_t) { return 300; };
    run.run({&analyser}, scanWindow, [](double) { return true; });
    // The progress line is the report the user sees.
    EXPECT_EQ(log.linesStartingWith("[INFO] progress"),
              std::vector<std::string>{"[INFO] progress ofs=         250 - 31.25%"});
    EXPECT_EQ(log.linesStartingWith("[NOTICE] stopped"),
              std::vector<std::string>{"[NOTICE] stopped: user cancel request"});
    EXPECT_EQ(analyser.positions(), range(0, 250));
}

TEST(ScanRange, PercentOfSizeIsExactAndClamped)
{
    struct Case {
        std::uint64_t size;
        std::int64_t percent;
        std::int64_t expected;
    };
    const std::uint64_t fourGiB = 1ULL << 32;
    const std::int64_t maxOffset = INT64_MAX;
    for (const Case& c : std::vector<Case>{
             {1001, 50, 500},
             {1000, 0, 0},
             {1000, 100, 1000},
             {1000, 150, 1000},
             {1000, -5, 0},
             {fourGiB + 1, 2147483647, static_cast<std::int64_t>(fourGiB + 1)},
             {fourGiB + 1, 50, static_cast<std::int64_t>(fourGiB / 2)},
             {UINT64_MAX, 100, maxOffset},
             {UINT64_MAX, 99, static_cast<std::int64_t>((static_cast<unsigned __int128>(maxOffset) * 99) / 100)},
             {99, 1, 0},
         })
        EXPECT_EQ(percentOfSize(c.size, c.percent), c.expected) << c.size << " × " << c.percent;
}
