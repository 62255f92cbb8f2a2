// The candidate walks done ahead of the scan over recordings of start-code
// video with AAC and over repeated packets: every walk handed out is the
// walk a decoder of the scan's own gives, nothing is handed out for bytes,
// starts or settings other than those walked, a scan that jumps ahead is
// caught up with, and a whole repair comes out alike on any number of CPUs.
// The scan's own walks moved from a period before over repeated packets are
// fresh walks too, and a repair comes out alike with and without them.

#include "analysers/audio/aac/AACAnalyser.h"
#include "analysers/audio/aac/AacGapAudio.h"
#include "analysers/audio/aac/AacWalkAhead.h"
#include "analysers/audio/aac/AacFrameWalker.h"
#include "analysers/audio/gap/RepeatedScanWalks.h"
#include "analysers/video/AVC1Analyser.h"
#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "ffprobe_packets.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "scan_driver.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/log_capture.h"
#include "support/noise_bytes.h"
#include "support/param_names.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <random>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testdata::fixture;

constexpr std::uint32_t kWalkBytes = 5000;

// Waits (bounded) until the scout has read and walked `pieces` pieces ahead.
void settle(AacWalkAhead& walks, std::size_t pieces)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && walks.piecesWalked() < pieces)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Pieces the scout reads from `from` to the end of `size` bytes (all hold candidates).
std::size_t piecesFrom(std::int64_t from, std::size_t size)
{
    const std::size_t left = size - static_cast<std::size_t>(from);
    return std::min((left + AacWalkAhead::pieceBytes - 1) / AacWalkAhead::pieceBytes,
        AacWalkAhead::maxAhead);
}

struct Recording {
    // The broken recording, or a file of it repeated `copies` times in `scratch`.
    explicit Recording(const std::string& name, const ScratchDirectory* scratch = nullptr, int copies = 1)
        : path(fixture(name, "broken"))
        , bytes(readFile<std::vector<std::uint8_t>>(path))
        , ref(fixture(name, "ref"), false)
        , config(AacDecoder::configOf(ref.audio))
        , head(config)
    {
        ref.analyseChunks(); // finds the first audio byte
        walker.ready(config);
        if (scratch == nullptr) return;
        const std::vector<std::uint8_t> once = bytes;
        for (int i = 1; i < copies; ++i) bytes.insert(bytes.end(), once.begin(), once.end());
        path = scratch->write("repeated.bin", bytes);
    }
    // Other bytes than the recording, with its reference.
    Recording(const std::string& name, const ScratchDirectory& scratch, std::vector<std::uint8_t> input)
        : Recording(name)
    {
        bytes = std::move(input);
        path = scratch.write("input.bin", bytes);
    }
    std::span<const std::uint8_t> walkBytes(std::int64_t offset) const
    {
        const auto at = static_cast<std::size_t>(offset);
        return {bytes.data() + at, std::min<std::size_t>(kWalkBytes, bytes.size() - at)};
    }
    // The positions the scan would walk at: a byte the lead admits, a head that may start a frame.
    std::vector<std::int64_t> candidates() const
    {
        std::vector<std::int64_t> found;
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            const std::span<const std::uint8_t> walk = walkBytes(static_cast<std::int64_t>(at));
            if (lead().admits(bytes[at])
                && head.mayStartFrame(walk.first(std::min<std::size_t>(walk.size(), AacFrameHead::usefulBytes))))
                found.push_back(static_cast<std::int64_t>(at));
        }
        return found;
    }
    std::vector<std::int64_t> ownWalk(std::int64_t offset)
    {
        std::vector<std::int64_t> boundaries;
        const std::span<const std::uint8_t> walk = walkBytes(offset);
        walker.walk(walk.data(), static_cast<std::uint32_t>(walk.size()), offset, boundaries);
        return boundaries;
    }
    std::unique_ptr<AacWalkAhead> start(std::int64_t from, bool afterH264Runs = false, bool listed = false) const
    {
        return AacWalkAhead::startCandidates(
            path, bytes.size(), config, {lead(), kWalkBytes, from, afterH264Runs, listed});
    }
    AacFrameHead::Lead lead() const { return head.lead(ref.audio.dataStart); }

    std::string path;
    std::vector<std::uint8_t> bytes;
    RefFile ref;
    AacDecoder::Config config;
    AacFrameHead head;
    AacFrameWalker walker;
};

class CandidateWalks : public testing::TestWithParam<const char*> {};

TEST_P(CandidateWalks, HandsOutEveryCandidatesWalkAsTheScanWouldWalkIt)
{
    Recording recording(GetParam());
    const std::vector<std::int64_t> candidates = recording.candidates();
    ASSERT_GT(candidates.size(), 50u);
    ASSERT_LE(piecesFrom(0, recording.bytes.size()), AacWalkAhead::maxAhead);
    const auto walks = recording.start(0);
    ASSERT_TRUE(walks);
    settle(*walks, piecesFrom(0, recording.bytes.size()));
    std::size_t handedOut = 0;
    std::size_t withFrames = 0;
    for (const std::int64_t offset : candidates) {
        std::vector<std::int64_t> boundaries;
        if (!walks->take(recording.config, offset, recording.walkBytes(offset), boundaries)) continue;
        ++handedOut;
        if (boundaries.size() > 1) ++withFrames;
        ASSERT_EQ(boundaries, recording.ownWalk(offset)) << "walk from " << offset;
    }
    EXPECT_EQ(handedOut, candidates.size());
    EXPECT_GT(withFrames, 10u);
}

TEST_P(CandidateWalks, HandsOutNothingButTheWalkOfTheScansOwnBytes)
{
    Recording recording(GetParam());
    const std::vector<std::int64_t> candidates = recording.candidates();
    ASSERT_GT(candidates.size(), 50u);
    // From the tenth candidate on, so that the first nine are not foreseen.
    const auto walks = recording.start(candidates[9]);
    ASSERT_TRUE(walks);
    settle(*walks, 1);
    std::vector<std::int64_t> boundaries = {1, 2};
    const auto take = [&](std::size_t i, std::span<const std::uint8_t> bytes, const AacDecoder::Config& config) {
        return walks->take(config, candidates[i], bytes, boundaries);
    };
    EXPECT_FALSE(take(8, recording.walkBytes(candidates[8]), recording.config)) << "before the start";
    ASSERT_TRUE(take(9, recording.walkBytes(candidates[9]), recording.config));
    boundaries = {1, 2};

    EXPECT_FALSE(take(10, recording.walkBytes(candidates[10]).first(100), recording.config)) << "shorter read";
    const std::span<const std::uint8_t> walk11 = recording.walkBytes(candidates[11]);
    std::vector<std::uint8_t> changed(walk11.begin(), walk11.end());
    changed[changed.size() / 2] ^= 0x40;
    EXPECT_FALSE(take(11, changed, recording.config)) << "other bytes";
    AacDecoder::Config other = recording.config;
    other.sampleRate /= 2;
    EXPECT_FALSE(take(12, recording.walkBytes(candidates[12]), other)) << "other configuration";
    std::vector<std::int64_t> none;
    const std::int64_t notACandidate = candidates[13] + 1;
    EXPECT_FALSE(walks->take(recording.config, notACandidate, recording.walkBytes(notACandidate), none));
    EXPECT_EQ(boundaries, (std::vector<std::int64_t> {1, 2}));
    // It goes on after refusing.
    EXPECT_TRUE(take(14, recording.walkBytes(candidates[14]), recording.config));
}

TEST_P(CandidateWalks, CatchesUpWithAScanThatJumpsAhead)
{
    // Longer than the scout may read ahead.
    const ScratchDirectory scratch;
    const int copies = 2 + static_cast<int>(AacWalkAhead::maxAhead * AacWalkAhead::pieceBytes
        / readFile<std::vector<std::uint8_t>>(fixture(GetParam(), "broken")).size());
    Recording recording(GetParam(), &scratch, copies);
    const std::vector<std::int64_t> candidates = recording.candidates();
    const auto walks = recording.start(0);
    ASSERT_TRUE(walks);
    settle(*walks, AacWalkAhead::maxAhead);
    // In the last copy: beyond what the scout read, refused, and the scout moves there.
    const std::size_t late = candidates.size() - candidates.size() / static_cast<std::size_t>(copies) / 2;
    std::vector<std::int64_t> boundaries;
    EXPECT_FALSE(walks->take(recording.config, candidates[late], recording.walkBytes(candidates[late]), boundaries));
    settle(*walks, piecesFrom(candidates[late] + 1, recording.bytes.size()));
    std::size_t handedOut = 0;
    for (std::size_t i = late + 1; i < candidates.size(); ++i) {
        if (!walks->take(recording.config, candidates[i], recording.walkBytes(candidates[i]), boundaries)) continue;
        ++handedOut;
        ASSERT_EQ(boundaries, recording.ownWalk(candidates[i])) << "walk from " << candidates[i];
    }
    EXPECT_EQ(handedOut, candidates.size() - late - 1);
}

// The pieces the scan hands over from the bytes it holds are searched and
// walked, on the pool or by the scan, as the scan would search and walk them
// itself: each search answered from them finds the next candidate, and each
// walk is the scan's own. A piece takes only the positions whose walks the
// bytes held give whole; one that would overlap a piece handed over before,
// or walks that take no pieces, refuse it; where no piece lies, or for
// another lead or configuration, the scan is told to search itself.
TEST_P(CandidateWalks, SearchesAndWalksThePiecesTheScanHandsOverAsTheScanWould)
{
    Recording recording(GetParam());
    const std::vector<std::int64_t> candidates = recording.candidates();
    ASSERT_GT(candidates.size(), 50u);
    const std::size_t size = recording.bytes.size();
    ASSERT_LE(piecesFrom(0, size), AacWalkAhead::maxAhead / 2);
    const auto walks = recording.start(0, false, true);
    ASSERT_TRUE(walks);
    const std::span<const std::uint8_t> all(recording.bytes);
    EXPECT_EQ(recording.start(0)->walkListed(0, 10, all, 0), 0u) << "walks that take no pieces";
    EXPECT_EQ(walks->walkListed(0, 10, all.first(kWalkBytes), 0), 0u) << "no walk held whole";
    // Every other piece is handed over with fewer bytes than its positions'
    // walks read: it takes only the positions they give whole.
    std::size_t start = 0;
    for (std::size_t piece = 0; start < size; ++piece) {
        const std::size_t held = std::min(size - start, AacWalkAhead::pieceBytes + kWalkBytes - (piece % 2) * 1000);
        const std::size_t taken = walks->walkListed(static_cast<std::int64_t>(start), AacWalkAhead::pieceBytes,
            all.subspan(start, held), 0);
        const std::size_t whole = held == size - start ? held : held - kWalkBytes;
        ASSERT_EQ(taken, std::min(whole, AacWalkAhead::pieceBytes)) << start;
        start += taken;
        EXPECT_EQ(walks->walkListed(static_cast<std::int64_t>(start) - 1, 1, all.subspan(start - 1), 0), 0u)
            << "overlapping " << start;
    }
    const auto end = static_cast<std::int64_t>(size);
    AacFrameHead::Lead otherLead = recording.lead();
    otherLead.mask = 0xFF;
    EXPECT_FALSE(walks->firstListed(recording.config, otherLead, 0, end).covered) << "another lead";
    AacDecoder::Config other = recording.config;
    other.sampleRate /= 2;
    EXPECT_FALSE(walks->firstListed(other, recording.lead(), 0, end).covered) << "another configuration";
    std::int64_t from = 0;
    std::size_t withFrames = 0;
    for (const std::int64_t offset : candidates) {
        const AacWalkAhead::Listed found = walks->firstListed(recording.config, recording.lead(), from, end);
        ASSERT_TRUE(found.covered) << from;
        ASSERT_EQ(found.position, offset) << "searched from " << from;
        // A search that ends before the candidate finds none.
        ASSERT_EQ(walks->firstListed(recording.config, recording.lead(), from, offset).position, offset);
        std::vector<std::int64_t> boundaries;
        ASSERT_TRUE(walks->take(recording.config, offset, recording.walkBytes(offset), boundaries)) << offset;
        if (boundaries.size() > 1) ++withFrames;
        ASSERT_EQ(boundaries, recording.ownWalk(offset)) << "walk from " << offset;
        from = offset + 1;
    }
    EXPECT_GT(withFrames, 10u);
    const AacWalkAhead::Listed last = walks->firstListed(recording.config, recording.lead(), from, end);
    EXPECT_TRUE(last.covered);
    EXPECT_EQ(last.position, end);
    // Past the pieces handed over the scan searches itself.
    const AacWalkAhead::Listed beyond = walks->firstListed(recording.config, recording.lead(), end, end + 10);
    EXPECT_FALSE(beyond.covered);
    EXPECT_EQ(beyond.position, end);
}

// Where the scan would wait for a pool thread to walk the piece it needs
// and no piece after it waits to be walked, it hands over one more and
// walks that instead: each search still finds the very next candidate,
// none skipped, and each walk handed out is the scan's own, from the
// pieces handed over beforehand, those handed over then and those the
// scan hands over when it finds no piece (each given a pool thread's
// moment to take it up, so that the scan meets pieces under way).
TEST_P(CandidateWalks, HandOverMoreRatherThanWaitForAThreadAndFindWhatTheScanWould)
{
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    if (CPU_COUNT(&cpus) < 2) GTEST_SKIP() << "the process may use one CPU only";
    const ScratchDirectory scratch;
    Recording recording(GetParam(), &scratch, 4);
    const std::vector<std::int64_t> candidates = recording.candidates();
    const std::span<const std::uint8_t> all(recording.bytes);
    const auto end = static_cast<std::int64_t>(all.size());
    std::size_t askedForMore = 0;
    // Tried again until the scan met a piece under way and asked for more.
    for (int round = 0; round < 10 && askedForMore == 0; ++round) {
        const auto walks = recording.start(0, false, true);
        ASSERT_TRUE(walks);
        std::int64_t from = 0;
        std::size_t listedTo = 0;
        const auto handOver = [&] {
            if (listedTo >= all.size()) return false;
            const std::size_t taken = walks->walkListed(static_cast<std::int64_t>(listedTo), AacWalkAhead::pieceBytes,
                all.subspan(listedTo), from);
            listedTo += taken;
            return taken > 0;
        };
        const auto more = [&] {
            ++askedForMore;
            return handOver();
        };
        const auto firstFrom = [&](std::int64_t at) {
            AacWalkAhead::Listed found = walks->firstListed(recording.config, recording.lead(), at, end, more);
            while (!found.covered && handOver()) {
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                found = walks->firstListed(recording.config, recording.lead(), at, end, more);
            }
            return found;
        };
        for (const std::int64_t offset : candidates) {
            const AacWalkAhead::Listed found = firstFrom(from);
            ASSERT_TRUE(found.covered) << from;
            ASSERT_EQ(found.position, offset) << "searched from " << from;
            std::vector<std::int64_t> boundaries;
            ASSERT_TRUE(walks->take(recording.config, offset, recording.walkBytes(offset), boundaries)) << offset;
            ASSERT_EQ(boundaries, recording.ownWalk(offset)) << "walk from " << offset;
            from = offset + 1;
        }
        const AacWalkAhead::Listed last = firstFrom(from);
        EXPECT_TRUE(last.covered);
        EXPECT_EQ(last.position, end);
    }
    EXPECT_GT(askedForMore, 0u) << "the scan never met a piece under way";
}

// The scan's searches of the window it holds, answered from the pieces it
// hands over to the walks ahead (several ahead, and one more each time it
// would wait for a pool thread's piece), find every candidate its own
// search finds, in order, none skipped and none from bytes elsewhere; each
// walk it asks for then is its own.
TEST(CandidateWalks, AnswerEverySearchOfTheWindowAsTheScansOwnSearch)
{
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    if (CPU_COUNT(&cpus) < 2) GTEST_SKIP() << "the process may use one CPU only";
    const ScratchDirectory scratch;
    std::vector<std::uint8_t> input = randomBytes(0x300000, 55);
    Recording recording("mpeg4_aac.mp4", scratch, std::move(input));
    auto movie = std::make_unique<OutputMovie>();
    movie->audio.complete(recording.ref.audio);
    movie->inputName = recording.path;
    const ScanSettings settings;
    ScanBuffer window(recording.path, 0x800000);
    AacGapAudio audio(*movie, settings);
    std::vector<std::int64_t> boundaries;
    audio.walkFrames(window, 0, kWalkBytes, boundaries);
    AacHeadSearch* search = audio.walkedHeadSearch(recording.lead());
    ASSERT_NE(search, nullptr);
    const AacHeadSearch own(*audio.walkedHeadRules(), recording.lead());
    audio.walkCandidatesAhead(window, {recording.lead(), kWalkBytes, 0, false, true});
    ASSERT_TRUE(audio.walksCandidatesAhead());
    const std::uint8_t* bytes = window.place(0, 0x2000);
    const auto available = static_cast<std::size_t>(window.available());
    ASSERT_EQ(window.hold(0, static_cast<std::uint32_t>(available)), available);
    const std::size_t count = available - kWalkBytes;
    std::size_t searched = 0;
    for (std::size_t from = 0; from < count; ++searched) {
        const std::size_t expected = own.first(bytes, from, count, available);
        ASSERT_EQ(audio.firstCandidate(*search, 0, bytes, from, count, available), expected) << "from " << from;
        if (expected < count) {
            const auto offset = static_cast<std::int64_t>(expected);
            audio.walkCandidate(window, offset, kWalkBytes, boundaries);
            ASSERT_EQ(boundaries, recording.ownWalk(offset)) << "walk from " << offset;
        }
        from = expected + 1;
    }
    EXPECT_GT(searched, 100u);
}

// Pieces of bytes the scan lends are searched and walked in place, each
// walk handed out for the very bytes lent without comparing them. Once told
// the bytes may change, no thread reads them any more and nothing found in
// them is handed out; bytes lent anew at the same offsets give their own.
TEST(CandidateWalks, WalkLentBytesInPlaceOnlyUntilTheyChange)
{
    Recording recording("mpeg4_aac.mp4");
    const auto walks = recording.start(0, false, true);
    ASSERT_TRUE(walks);
    const auto lend = [&](std::span<const std::uint8_t> window) {
        for (std::size_t start = 0; start < window.size();) {
            const std::size_t taken = walks->walkListed(static_cast<std::int64_t>(start), AacWalkAhead::pieceBytes,
                window.subspan(start), 0, AacWalkAhead::Held::Lent);
            ASSERT_GT(taken, 0u) << start;
            start += taken;
        }
    };
    // The scan's window: taken walks read it where it lies.
    std::vector<std::uint8_t> window = recording.bytes;
    const auto walkAt = [&](std::int64_t offset, std::vector<std::int64_t>& boundaries) {
        const auto at = static_cast<std::size_t>(offset);
        const std::span<const std::uint8_t> bytes(window.data() + at, std::min<std::size_t>(kWalkBytes, window.size() - at));
        return walks->take(recording.config, offset, bytes, boundaries);
    };
    lend(window);
    std::vector<std::int64_t> boundaries;
    for (const std::int64_t offset : recording.candidates()) {
        ASSERT_TRUE(walkAt(offset, boundaries)) << offset;
        ASSERT_EQ(boundaries, recording.ownWalk(offset)) << "walk from " << offset;
    }

    // The window is read again with other bytes: the recording a little further on.
    walks->windowChanging();
    std::rotate(recording.bytes.begin(), recording.bytes.begin() + 777, recording.bytes.end());
    std::ranges::copy(recording.bytes, window.begin());
    const std::vector<std::int64_t> candidates = recording.candidates();
    ASSERT_GT(candidates.size(), 50u);
    for (const std::int64_t offset : candidates) EXPECT_FALSE(walkAt(offset, boundaries)) << offset;
    lend(window);
    std::size_t withFrames = 0;
    for (const std::int64_t offset : candidates) {
        ASSERT_TRUE(walkAt(offset, boundaries)) << offset;
        ASSERT_EQ(boundaries, recording.ownWalk(offset)) << "walk from " << offset;
        if (boundaries.size() > 1) ++withFrames;
    }
    EXPECT_GT(withFrames, 10u);

    // Lent and taken back at once: the bytes may go (a read of them after
    // that would be caught by the address sanitizer).
    walks->windowChanging();
    lend(window);
    walks->windowChanging();
    window = {};
    EXPECT_EQ(walks->walksUnderWay(), 0u);
    EXPECT_EQ(walks->piecesWalked(), 0u);
}

// The first `cpus` CPUs of `all` (0: all of them).
cpu_set_t firstCpus(const cpu_set_t& all, int cpus)
{
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0; cpu < CPU_SETSIZE && (cpus == 0 || CPU_COUNT(&some) < cpus); ++cpu)
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &some);
    return some;
}

// On one CPU a pool thread would only take turns with the scan: the scan
// walks its candidates alone. With two, it hands its pieces to the pool.
TEST(CandidateWalks, AreWalkedAheadOnlyWithACpuBesideTheScan)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "the process may use one CPU only";
    const Recording recording("analysers/data/camera_aac.mov");
    auto movie = std::make_unique<OutputMovie>();
    movie->audio.complete(recording.ref.audio);
    movie->inputName = recording.path;
    const ScanSettings settings;
    ScanBuffer input(recording.path, 0x100000);
    for (const int cpus : {1, 2}) {
        const cpu_set_t some = firstCpus(all, cpus);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        AacGapAudio audio(*movie, settings);
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        audio.walkCandidatesAhead(input, {recording.lead(), kWalkBytes, 0, false, true});
        EXPECT_EQ(audio.walksCandidatesAhead(), cpus > 1) << cpus << " CPUs";
    }
}

// How a scan walks its candidates: with the input named (so that walks may
// be done ahead) on `cpus` of the process's CPUs (0: all), or not named
// (the scan walks alone); with `moved` unset every candidate afresh; with
// `settled` unset every walk of frames judged where it lies; with `scout`
// set every candidate walked ahead by a scout, as on four CPUs or more.
struct ScanWay {
    const char* name = "the scan alone";
    bool named = false;
    int cpus = 0;
    bool moved = true;
    bool settled = true;
    bool scout = false;
    // The scan's read window: a small one moves often under the pieces lent from it.
    std::uint64_t window = 0x800000;
};

// The ways of walking ahead that must find what the scan alone finds.
const ScanWay kWalksAhead[] = {
    {.name = "1 CPU", .named = true, .cpus = 1},
    {.name = "2 CPUs", .named = true, .cpus = 2},
    {.name = "all CPUs", .named = true, .cpus = 0},
    {.name = "a scout of every candidate on 2 CPUs", .named = true, .cpus = 2, .scout = true},
    {.name = "2 CPUs, a window of 256 KiB", .named = true, .cpus = 2, .window = 0x40000},
};

// What the H.264 and AAC analysers find with "-aac", walking as `way` says:
// each sample and the log.
std::string aacScanOutcome(const std::string& input, const std::string& reference, const ScanWay& way)
{
    cpu_set_t all;
    EXPECT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const cpu_set_t some = firstCpus(all, way.cpus);
    LogCapture log(Logger::INFO);
    RefFile ref(reference, false);
    ref.analyseChunks();
    auto movie = std::make_unique<OutputMovie>();
    movie->refFile = &ref;
    movie->audio.complete(ref.audio);
    movie->video.complete(ref.video);
    if (way.named) movie->inputName = input;
    ScanInfo info;
    info.settings.aac = true;
    info.settings.maxOffset = 0;
    EXPECT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    {
        // The analysers pick their walks, and the pool its threads, from the CPUs at hand.
        AVC1Analyser video(movie.get(), info.view());
        AACAnalyser audio(movie.get(), info.view());
        if (!way.moved) audio.walkEveryCandidate();
        if (!way.settled) audio.judgeEveryWalkOfFrames();
        if (way.scout) audio.scoutEveryCandidate();
        ScanBuffer bytes(input, way.window);
        scantest::scan(bytes, info, {&video, &audio});
    }
    EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    std::string outcome = log.text();
    for (const Sample& sample : movie->samples)
        outcome += std::to_string(sample.offset) + " " + std::to_string(sample.size) + " "
            + std::to_string(sample.type) + "\n";
    return outcome;
}

// Noise around two camera recordings with "-aac": far from the H.264 runs
// every candidate is walked, by the scan alone (on one CPU too), in the
// pieces it hands to the one pool thread of two CPUs, or ahead by a scout
// (the threads of more).
// Each finds the same chunks and pictures, and logs the same lines.
TEST(AacScanWalks, FindAndLogTheSameWithAndWithoutWalksAhead)
{
    const ScratchDirectory scratch;
    std::mt19937 generator(49);
    // Longer than the search looks past the last run before it walks every candidate.
    std::vector<std::uint8_t> noise(AacWalkAhead::runReach + 0x180000);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(generator());
    const auto recording = readFile<std::vector<std::uint8_t>>(fixture("analysers/data/camera_aac", "broken"));
    std::vector<std::uint8_t> input;
    for (int copy = 0; copy < 2; ++copy) {
        input.insert(input.end(), noise.begin(), noise.end());
        input.insert(input.end(), recording.begin(), recording.end());
    }
    const std::string path = scratch.write("noise_around.mov", input);
    const std::string reference = fixture("analysers/data/camera_aac", "ref");
    const std::string alone = aacScanOutcome(path, reference, {});
    ASSERT_NE(alone.find("AAC c at"), std::string::npos) << alone;
    for (const ScanWay& way : kWalksAhead) EXPECT_TRUE(aacScanOutcome(path, reference, way) == alone) << way.name;
}


// A packet whose walk decodes `frames` frames (at most a chunk's): the
// first of the recording's second chunk of audio, then random bytes.
std::vector<std::uint8_t> framedPacket(const std::string& name, std::size_t frames)
{
    const std::vector<fftest::Packet> chunk
        = fftest::chunksOf(fftest::probePackets(fixture(name, "rec"), "a")).at(1);
    const auto rec = readFile<std::vector<std::uint8_t>>(fixture(name, "rec"));
    const fftest::Packet& last = chunk.at(std::min(frames, chunk.size()) - 1);
    std::vector<std::uint8_t> packet(rec.begin() + chunk.front().pos, rec.begin() + last.pos + last.size);
    const std::vector<std::uint8_t> tail = randomBytes(61, 5);
    packet.insert(packet.end(), tail.begin(), tail.end());
    return packet;
}

// Over packets repeated again and again, the candidates come back a period
// apart in every piece and are walked once a period: each walk handed out
// is still the scan's own, up to the bytes where the repetition ends.
TEST(CandidateWalks, HandsOutTheWalksOfRepeatedPacketsAsTheScanWouldWalkThem)
{
    const std::string name = "analysers/data/camera_aac.mov";
    Recording recording(name);
    const std::vector<std::uint8_t> framed = framedPacket(name, 1);
    // A packet with a head FAAD2 walks and decodes no frame from.
    std::vector<std::uint8_t> noFrame;
    for (unsigned seed = 1; noFrame.empty() && seed < 5000; ++seed) {
        const std::vector<std::uint8_t> packet = randomBytes(188, seed);
        const std::vector<std::uint8_t> bytes = repeated(packet, 188 + kWalkBytes);
        for (std::size_t at = 0; at < packet.size(); ++at) {
            std::vector<std::int64_t> boundaries;
            if (!recording.lead().admits(bytes[at]) || !recording.head.mayStartFrame({&bytes[at], AacFrameHead::usefulBytes}))
                continue;
            recording.walker.walk(&bytes[at], kWalkBytes, 0, boundaries);
            if (boundaries.size() == 1) noFrame = packet;
        }
    }
    ASSERT_FALSE(noFrame.empty());

    std::vector<std::uint8_t> input = repeated(framed, 600000);
    input.insert(input.end(), recording.bytes.begin(), recording.bytes.end());
    for (const std::vector<std::uint8_t>& part : {repeated(noFrame, 600000), repeated(framed, 300000 + 77)})
        input.insert(input.end(), part.begin(), part.end());
    const ScratchDirectory scratch;
    Recording repeats(name, scratch, input);
    const std::vector<std::int64_t> candidates = repeats.candidates();
    ASSERT_LE(piecesFrom(0, input.size()), AacWalkAhead::maxAhead);
    const auto walks = repeats.start(0);
    ASSERT_TRUE(walks);
    settle(*walks, piecesFrom(0, input.size()));
    std::size_t withFrames = 0;
    for (const std::int64_t offset : candidates) {
        std::vector<std::int64_t> boundaries;
        ASSERT_TRUE(walks->take(repeats.config, offset, repeats.walkBytes(offset), boundaries)) << offset;
        ASSERT_EQ(boundaries, repeats.ownWalk(offset)) << "walk from " << offset;
        if (boundaries.size() > 1) ++withFrames;
    }
    EXPECT_GT(withFrames, 1000u);
}

// The log without its progress lines, which come by the clock, and with
// the output's name, which differs between runs, as `name`.
std::string withoutProgress(const std::string& log, const std::string& output = {}, const std::string& name = {})
{
    std::istringstream lines(log);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.find("progress ofs=") == std::string::npos) kept += line + "\n";
    if (output.empty()) return kept;
    for (std::size_t at = kept.find(output); at != std::string::npos; at = kept.find(output, at + name.size()))
        kept.replace(at, output.size(), name);
    return kept;
}

// A whole "-aac" repair over repeated packets that each hold a chunk of
// frames, around a recording, farther from any picture than the scan walks
// ahead after one: the same chunks, log and movie on one CPU, two, four
// (where the pool walks every candidate) and all the test may use.
TEST(CandidateWalks, RepeatedPacketsRepairAlikeOnAnyNumberOfCpus)
{
    const std::string name = "analysers/data/camera_aac.mov";
    const std::vector<std::uint8_t> framed = framedPacket(name, 8);
    std::vector<std::uint8_t> input = repeated(framed, AacWalkAhead::runReach + 500000);
    const auto broken = readFile<std::vector<std::uint8_t>>(fixture(name, "broken"));
    input.insert(input.end(), broken.begin(), broken.end());
    const std::vector<std::uint8_t> after = repeated(framed, 700000);
    input.insert(input.end(), after.begin(), after.end());
    const ScratchDirectory scratch;
    const std::string path = scratch.write("input.bin", input);

    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> usable;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) usable.push_back(cpu);
    std::string firstLog;
    std::vector<std::uint8_t> firstMovie;
    for (const std::size_t cpus : {std::size_t {1}, std::size_t {2}, std::size_t {4}, usable.size()}) {
        if (cpus > usable.size()) continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (std::size_t i = 0; i < cpus; ++i) CPU_SET(usable[i], &some);
        const std::string movieName = "repaired" + std::to_string(cpus) + ".mov";
        const std::string movie = scratch.file(movieName);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        const VantrelResult run = runVantrel({"-i", path, "-ref", fixture(name, "ref"), "-o", movie, "-aac"});
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string log = withoutProgress(run.output, movieName, "repaired.mov");
        const auto bytes = readFile<std::vector<std::uint8_t>>(movie);
        if (firstLog.empty()) {
            EXPECT_NE(log.find("AAC c at"), std::string::npos) << log;
            firstLog = log;
            firstMovie = bytes;
            continue;
        }
        EXPECT_EQ(log, firstLog) << cpus << " CPUs";
        EXPECT_TRUE(bytes == firstMovie) << cpus << " CPUs";
    }
}

// Whether the scan would walk from `at`: a byte the lead admits, a head that may start a frame.
bool isCandidate(const Recording& recording, const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    const std::size_t head = std::min<std::size_t>(bytes.size() - at, AacFrameHead::usefulBytes);
    return recording.lead().admits(bytes[at]) && recording.head.mayStartFrame({&bytes[at], head});
}

// A packet of random bytes with a candidate whose walk decodes a frame, too
// few for a chunk: the scan walks it again in every period.
std::vector<std::uint8_t> walkedFramePacket(Recording& recording)
{
    for (unsigned seed = 1; seed < 100000; ++seed) {
        const std::vector<std::uint8_t> packet = randomBytes(188, seed);
        const std::vector<std::uint8_t> bytes = repeated(packet, 188 + kWalkBytes);
        for (std::size_t at = 0; at < packet.size(); ++at) {
            if (!isCandidate(recording, bytes, at)) continue;
            std::vector<std::int64_t> boundaries;
            recording.walker.walk(&bytes[at], kWalkBytes, 0, boundaries);
            if (boundaries.size() == 2) return packet;
        }
    }
    return {};
}

// Random bytes, `packet` repeated over `length` bytes, random bytes: the
// repetition ends at the byte after it.
struct RepeatedInput {
    std::vector<std::uint8_t> bytes;
    std::size_t patternStart = 20000;
    std::size_t patternEnd = 0;
};
RepeatedInput repeatedInput(const std::vector<std::uint8_t>& packet, std::size_t length)
{
    RepeatedInput input;
    input.bytes = randomBytes(input.patternStart, 3);
    const std::vector<std::uint8_t> pattern = repeated(packet, length);
    input.bytes.insert(input.bytes.end(), pattern.begin(), pattern.end());
    input.patternEnd = input.bytes.size();
    const std::vector<std::uint8_t> after = randomBytes(20000, 4);
    input.bytes.insert(input.bytes.end(), after.begin(), after.end());
    input.bytes[input.patternEnd] = static_cast<std::uint8_t>(packet[length % packet.size()] ^ 1);
    return input;
}

// Candidates over repeated packets, walked in order as the scan walks them:
// a walk moved from the one a period before is the walk a fresh decoder
// gives, frames and all, never one whose bytes reach past where the
// repetition ends, and once the packet has come round nearly every
// candidate's walk is moved so.
// The packets repeated: one whose walk decodes a frame, too few for a
// chunk, and one holding a run of the recording's AAC frames.
class ScanWalks : public testing::Test {
protected:
    const std::string name = "analysers/data/camera_aac.mov";
    Recording recording {name};
    const std::vector<std::uint8_t> walkedFrame = walkedFramePacket(recording);
    const std::vector<std::uint8_t> frames = framedPacket(name, 8);
};

TEST_F(ScanWalks, MoveTheWalkAPeriodBeforeOnlyOverTheVerySameBytes)
{
    ASSERT_FALSE(walkedFrame.empty());
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>& packet;
        std::size_t length;
    };
    const Case cases[] = {
        {"a packet whose walk decodes a frame", walkedFrame, 1500 * walkedFrame.size()},
        {"a packet holding a run of AAC frames", frames, 300 * frames.size()},
        {"a packet whose walk decodes a frame, cut one byte short", walkedFrame, 1500 * walkedFrame.size() - 1},
        {"a run of AAC frames, cut one byte short", frames, 300 * frames.size() - 1},
    };
    const ScratchDirectory scratch;
    for (const Case& c : cases) {
        const RepeatedInput input = repeatedInput(c.packet, c.length);
        Recording repeats(name, scratch, input.bytes);
        ScanBuffer buffer(repeats.path, 0x800000);
        ASSERT_NE(buffer.get(0, static_cast<std::uint32_t>(input.bytes.size())), nullptr) << c.name;
        const std::vector<std::int64_t> candidates = repeats.candidates();
        const auto perPacket = static_cast<std::size_t>(std::ranges::count_if(candidates, [&](std::int64_t at) {
            return at >= static_cast<std::int64_t>(input.patternStart)
                && at < static_cast<std::int64_t>(input.patternStart + c.packet.size());
        }));
        ASSERT_GT(perPacket, 0u) << c.name;
        RepeatedScanWalks walks;
        std::size_t inPattern = 0;
        std::size_t wanted = 0;
        std::size_t moved = 0;
        std::size_t movedWithFrames = 0;
        for (const std::int64_t offset : candidates) {
            const auto at = static_cast<std::size_t>(offset);
            const std::vector<std::int64_t> fresh = repeats.ownWalk(offset);
            inPattern += at >= input.patternStart ? 1 : 0;
            const bool whole = at + kWalkBytes <= input.patternEnd;
            // Once a candidate of the pattern is kept (after at most a round
            // of 64 walks) and its twin a period on has come.
            const bool shouldMove = inPattern > 64 + 2 * perPacket && whole;
            wanted += shouldMove ? 1 : 0;
            std::vector<std::int64_t> boundaries;
            if (!walks.movedWalk(offset, kWalkBytes, buffer, boundaries)) {
                EXPECT_FALSE(shouldMove) << c.name << ": walked again at " << offset;
                walks.walked(offset, kWalkBytes, fresh);
                continue;
            }
            ++moved;
            movedWithFrames += boundaries.size() > 1 ? 1 : 0;
            ASSERT_TRUE(at >= input.patternStart && whole) << c.name << ": moved at " << offset;
            ASSERT_EQ(boundaries, fresh) << c.name << ": walk from " << offset;
        }
        EXPECT_GE(moved, wanted) << c.name;
        EXPECT_GT(wanted, 500u) << c.name;
        EXPECT_GT(movedWithFrames, 500u) << c.name;
    }
}

// A whole "-aac" scan over repeated packets whose walks decode frames (too
// few for a chunk, and chunks), around a recording, with repetitions cut
// one byte short: the walks moved from a period before find and log the
// same as walking every candidate, on one CPU, two and all, and beside a
// scout of every candidate.
TEST_F(ScanWalks, RepeatedPacketsScanAlikeWithAndWithoutMovedWalks)
{
    ASSERT_FALSE(walkedFrame.empty());
    std::vector<std::uint8_t> input;
    for (const std::vector<std::uint8_t>& part : {repeated(walkedFrame, 2000 * walkedFrame.size() - 1),
             recording.bytes, repeated(frames, 100 * frames.size() - 1), repeated(walkedFrame, 300000),
             randomBytes(100000, 9)})
        input.insert(input.end(), part.begin(), part.end());
    const ScratchDirectory scratch;
    const std::string path = scratch.write("input.bin", input);
    const std::string reference = fixture(name, "ref");
    const std::string walked = aacScanOutcome(path, reference, {.moved = false});
    ASSERT_NE(walked.find("AAC c at"), std::string::npos) << walked;
    EXPECT_TRUE(aacScanOutcome(path, reference, {}) == walked) << "the scan alone";
    for (const ScanWay& way : kWalksAhead) EXPECT_TRUE(aacScanOutcome(path, reference, way) == walked) << way.name;
}

// Audio chunks lying right behind video in a recording, opening with the
// configuration's first element: where the scan asks for walks between H.264 runs.
std::vector<std::int64_t> chunksBehindVideo(const std::string& name, const Recording& recording)
{
    const auto video = fftest::probePackets(fixture(name, "rec"), "v");
    std::vector<std::int64_t> starts;
    for (const auto& chunk : fftest::chunksOf(fftest::probePackets(fixture(name, "rec"), "a"))) {
        const std::int64_t at = chunk.front().pos;
        const bool behindVideo = std::any_of(
            video.begin(), video.end(), [&](const fftest::Packet& packet) { return packet.pos + packet.size == at; });
        if (behindVideo && static_cast<std::size_t>(at) < recording.bytes.size()
            && recording.lead().admits(recording.bytes[static_cast<std::size_t>(at)]))
            starts.push_back(at);
    }
    return starts;
}

class RunWalks : public testing::TestWithParam<const char*> {};

// From the scan's first chunk on, the scout follows the length prefixes of
// the units and walks the chunk behind every run, as the scan walks it.
TEST_P(RunWalks, WalksTheChunkBehindEveryRun)
{
    Recording recording(GetParam());
    std::vector<std::int64_t> chunks = chunksBehindVideo(GetParam(), recording);
    ASSERT_GT(chunks.size(), 10u);
    // As many as the scout walks ahead, all walked before the first is asked for.
    chunks.resize(std::min(chunks.size(), AacWalkAhead::maxAhead + 1));
    const auto walks = recording.start(chunks.front(), true);
    ASSERT_TRUE(walks);
    settle(*walks, chunks.size() - 1);
    std::size_t handedOut = 0;
    for (const std::int64_t offset : chunks) {
        std::vector<std::int64_t> boundaries;
        if (!walks->take(recording.config, offset, recording.walkBytes(offset), boundaries)) continue;
        ++handedOut;
        ASSERT_EQ(boundaries, recording.ownWalk(offset)) << "walk from " << offset;
        EXPECT_GT(boundaries.size(), 1u) << "walk from " << offset;
    }
    // All but the first, where the scout started.
    EXPECT_EQ(handedOut, chunks.size() - 1);
}

// Taken one after another, the scan passing each piece before the scout
// plans the next ones: a piece made after others are gone hands out its own
// walk, nothing of the pieces before it.
TEST_P(RunWalks, WalksTheChunkBehindEveryRunAfterThePiecesBeforeAreGone)
{
    const std::size_t perCopy = chunksBehindVideo(GetParam(), Recording(GetParam())).size();
    ASSERT_GT(perCopy, 10u);
    const ScratchDirectory scratch;
    const int copies = 2 + static_cast<int>(2 * AacWalkAhead::maxAhead / perCopy);
    Recording recording(GetParam(), &scratch, copies);
    const std::vector<std::int64_t> once = chunksBehindVideo(GetParam(), recording);
    const auto size = static_cast<std::int64_t>(recording.bytes.size() / static_cast<std::size_t>(copies));
    std::vector<std::int64_t> chunks;
    for (int copy = 0; copy < copies; ++copy)
        for (const std::int64_t at : once) chunks.push_back(at + copy * size);
    const auto walks = recording.start(chunks.front(), true);
    ASSERT_TRUE(walks);
    std::size_t handedOut = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // The piece before and this one walked.
        settle(*walks, std::min<std::size_t>(2, chunks.size() - i));
        std::vector<std::int64_t> boundaries;
        if (!walks->take(recording.config, chunks[i], recording.walkBytes(chunks[i]), boundaries)) continue;
        ++handedOut;
        ASSERT_EQ(boundaries, recording.ownWalk(chunks[i])) << "walk from " << chunks[i];
    }
    EXPECT_GT(handedOut, 2 * AacWalkAhead::maxAhead);
}

INSTANTIATE_TEST_SUITE_P(Recordings, RunWalks,
    testing::Values("h264_nobframes_aac.mov", "h264_bframes_aac.mov", "h264_nobframes_aac.mp4"), ReadableParamName());

INSTANTIATE_TEST_SUITE_P(Recordings, CandidateWalks,
    testing::Values("mpeg4_aac.mp4", "mpeg4_bframes_aac.mov", "mpeg2_aac.mp4"), ReadableParamName());

// A whole "-aac" scan over repeated packets whose walks decode frames the
// judging refuses, settled a stretch of repeated bytes at a time, finds and
// logs the same as judging every walk where it lies: without walks ahead,
// and with them on one CPU, two and all, and beside a scout of every
// candidate, whose walks of frames the scan analyses where they lie and
// whose pieces it passes over near a stretch settled.
TEST_F(ScanWalks, StretchesOfRefusedFramesSettleAsEveryWalkJudged)
{
    ASSERT_FALSE(walkedFrame.empty());
    const std::vector<std::uint8_t> oneFrame = framedPacket(name, 1);
    // Longer than the search looks past the last run before it walks every candidate.
    const std::size_t length = AacWalkAhead::runReach + 8000 * walkedFrame.size();
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> parts;
    };
    const Case cases[] = {
        {"a packet whose walk decodes a frame", {repeated(walkedFrame, length)}},
        {"the packet cut one byte short", {repeated(walkedFrame, length - 1)}},
        {"the packet around the recording",
            {repeated(walkedFrame, length - 1), recording.bytes, repeated(walkedFrame, length + 17), recording.bytes}},
        {"the packet amid noise", {randomBytes(100000, 11), repeated(walkedFrame, length), randomBytes(100000, 12)}},
        {"the packet, then a chunk amid noise",
            {repeated(walkedFrame, length), randomBytes(20000, 13), frames, randomBytes(100000, 14)}},
        {"a packet opening with one of the recording's frames",
            {repeated(oneFrame, length - 1), recording.bytes}},
    };
    const ScratchDirectory scratch;
    const std::string reference = fixture(name, "ref");
    for (const Case& c : cases) {
        std::vector<std::uint8_t> input;
        for (const std::vector<std::uint8_t>& part : c.parts) input.insert(input.end(), part.begin(), part.end());
        const std::string path = scratch.write("input.bin", input);
        const std::string judged = aacScanOutcome(path, reference, {.settled = false});
        EXPECT_TRUE(aacScanOutcome(path, reference, {}) == judged) << c.name << ": the scan alone";
        for (const ScanWay& way : kWalksAhead)
            EXPECT_TRUE(aacScanOutcome(path, reference, way) == judged) << c.name << ", " << way.name;
        // Settled or not, a scout walks ahead and the scan analyses what it stops at.
        EXPECT_TRUE(aacScanOutcome(path, reference, {.named = true, .cpus = 2, .settled = false, .scout = true}) == judged)
            << c.name << ", every walk of frames judged beside a scout";
    }
}

} // namespace
