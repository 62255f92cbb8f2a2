// The scan loop jumps between the analysers' candidates. Over every movie
// fixture and the option sets that switch analysers on, it must reach the
// same (position, analyser) pairs whose probe answers true, in the same
// order, as a loop that offers every position, and write the same movie.
// Analysers that walk on by themselves where the loop promises that no
// other wants a position must write the same movie as without the promise.

#include "app/Vantrel.h"
#include "movie/OutputMovie.h"
#include "scan_fixtures.h"
#include "support/failing_buffer.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <utility>

namespace {

struct ProbeHit {
    std::int64_t position;
    std::string analyser;
    bool operator==(const ProbeHit&) const = default;
};

std::vector<ProbeHit> hits;
bool offerEveryPosition = false;
bool passPromise = false;
std::vector<FailingBuffer::Range> failingRanges;

// Wraps an analyser of the tool's line-up: records its true probes and, when
// asked to, hides its candidate search so that the loop offers every position.
// Unless asked to, the loop's promise before analyse() is not passed on, so
// an analyser never walks on by itself and each of its true probes is seen here.
class Watched : public StreamAnalyser {
public:
    Watched(StreamAnalyser* inner, ScanView scan)
        : StreamAnalyser(nullptr, scan)
        , m_inner(inner)
        , m_name(inner->name())
    {
    }

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override
    {
        const bool answer = m_inner->probe(offset, window, available);
        if (answer) hits.push_back({offset, m_name});
        return answer;
    }
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available) override
    {
        if (offerEveryPosition) return 0;
        return m_inner->nextCandidate(offset, window, count, available);
    }
    void othersProbeNothingBefore(std::int64_t end) override
    {
        if (passPromise) m_inner->othersProbeNothingBefore(end);
    }
    bool analyse(std::int64_t offset, ScanBuffer& input) override { return m_inner->analyse(offset, input); }
    bool changedOthers() const override { return m_inner->changedOthers(); }
    void finish(ScanBuffer& input) override { m_inner->finish(input); }
    void start() override { m_inner->start(); }
    bool isActive() override { return m_inner->isActive(); }
    std::string name() override { return m_name; }

private:
    std::unique_ptr<StreamAnalyser> m_inner;
    std::string m_name;
};

template <std::size_t Row>
StreamAnalyser* makeWatched(OutputMovie* movie, ScanView scan)
{
    return new Watched(analyserLineUp()[Row].make(movie, scan), scan);
}

// Room for the whole line-up of the tool.
constexpr std::size_t maxRows = 16;

template <std::size_t... Rows>
std::array<StreamAnalyser* (*)(OutputMovie*, ScanView), maxRows> watchedMakers(std::index_sequence<Rows...>)
{
    return {&makeWatched<Rows>...};
}

std::vector<AnalyserRow> watchedLineUp()
{
    static const auto makers = watchedMakers(std::make_index_sequence<maxRows>());
    const std::vector<AnalyserRow>& rows = analyserLineUp();
    EXPECT_LE(rows.size(), maxRows);
    std::vector<AnalyserRow> watched;
    for (std::size_t i = 0; i < rows.size() && i < maxRows; ++i) watched.push_back({rows[i].when, makers[i]});
    return watched;
}

class WatchedVantrel : public Vantrel {
public:
    WatchedVantrel() { lineUp = watchedLineUp(); }

private:
    std::unique_ptr<ScanBuffer> openInput(const std::string& path, std::uint64_t window) override
    {
        // Without failing ranges it reads as the tool's own reader.
        return std::make_unique<FailingBuffer>(path, window, failingRanges);
    }
};

struct ScanResult {
    std::vector<ProbeHit> hits;
    std::string movie;
};

ScanResult repair(const std::string& broken, const std::string& ref, const std::vector<std::string>& options,
    bool everyPosition, bool promise = false)
{
    ScratchDirectory scratch;
    const std::string output = scratch.file("out.mov");
    std::vector<std::string> arguments = {"vantrel", "-i", broken, "-ref", ref, "-o", output};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    hits.clear();
    offerEveryPosition = everyPosition;
    passPromise = promise;
    testing::internal::CaptureStdout();
    {
        WatchedVantrel vantrel;
        vantrel.run(static_cast<int>(argv.size()), argv.data());
    }
    testing::internal::GetCapturedStdout();
    return {std::move(hits), readFile<std::string>(output)};
}

std::string referenceOf(std::string broken)
{
    return broken.replace(broken.find(".broken."), 8, ".ref.");
}

std::size_t hitsOf(const std::vector<ProbeHit>& hits, const std::string& analyser)
{
    return static_cast<std::size_t>(
        std::count_if(hits.begin(), hits.end(), [&](const ProbeHit& hit) { return hit.analyser == analyser; }));
}

std::vector<std::string> brokenFixtures()
{
    std::vector<std::string> found;
    for (const char* dir : {"data", "analysers/data", "pcmnfd/data"})
        for (const auto& entry : std::filesystem::directory_iterator(testdata::folder(dir)))
            if (entry.path().filename().string().find(".broken.") != std::string::npos)
                found.push_back(entry.path().lexically_normal().string());
    std::sort(found.begin(), found.end());
    return found;
}

struct OptionSet {
    const char* label;
    std::vector<std::string> options;
};

class CandidateSearch : public testing::TestWithParam<OptionSet> {};

}

TEST_P(CandidateSearch, ReachesTheTruePositionsOfAnEveryPositionScan)
{
    const std::vector<std::string> fixtures = brokenFixtures();
    ASSERT_GE(fixtures.size(), 20u);
    std::size_t fixturesWithHits = 0;
    for (const std::string& broken : fixtures) {
        SCOPED_TRACE(broken);
        const std::string ref = referenceOf(broken);
        const ScanResult everyPosition = repair(broken, ref, GetParam().options, true);
        const ScanResult jumping = repair(broken, ref, GetParam().options, false);
        EXPECT_TRUE(everyPosition.hits == jumping.hits)
            << everyPosition.hits.size() << " true probes offering every position, " << jumping.hits.size()
            << " jumping between candidates";
        EXPECT_TRUE(everyPosition.movie == jumping.movie);
        if (!jumping.hits.empty()) ++fixturesWithHits;
    }
    EXPECT_GE(fixturesWithHits, 5u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CandidateSearch,
    testing::Values(OptionSet {"none", {}}, OptionSet {"single_aac", {"-single", "-aac"}},
        OptionSet {"aac_nfd", {"-aac", "-nfd"}}, OptionSet {"pcm_cut", {"-pcm", "-pcmcut", "10"}}),
    [](const testing::TestParamInfo<OptionSet>& info) { return info.param.label; });

// Start-code video with AAC: the AAC analyser passes over the candidates
// whose walks, done ahead, make no chunk, and stops at the loop's next
// stop or at the first chunk.
TEST(WalkOn, WritesTheMovieOfAScanThatOffersEveryCandidate)
{
    for (const char* name : {"mpeg4_aac.broken.mov", "mpeg4_aac.broken.mp4", "mpeg4_bframes_aac.broken.mov",
             "mpeg2_aac.broken.mp4"}) {
        SCOPED_TRACE(name);
        const std::string broken = testdata::fixture(name);
        const ScanResult offered = repair(broken, referenceOf(broken), {}, false);
        const ScanResult walkedOn = repair(broken, referenceOf(broken), {}, false, true);
        EXPECT_TRUE(walkedOn.movie == offered.movie);
        EXPECT_FALSE(offered.movie.empty());
        // Walking on only ever passes candidates over. How many depends on
        // how far the walks are ahead when the scan asks, so on the machine's
        // load: the movie is what is judged.
        EXPECT_LE(hitsOf(walkedOn.hits, "AACAnalyser"), hitsOf(offered.hits, "AACAnalyser"));
    }
}

// Where the scan read zeros for bytes it could not read, the walks done
// ahead (over the bytes as the file gives them) stand for nothing.
TEST(WalkOn, IsLeftAfterAReadError)
{
    const std::string broken = testdata::fixture("mpeg4_aac", "broken");
    failingRanges = {{4096, 8192}};
    const ScanResult offered = repair(broken, referenceOf(broken), {}, false);
    const ScanResult walkedOn = repair(broken, referenceOf(broken), {}, false, true);
    failingRanges.clear();
    EXPECT_TRUE(walkedOn.movie == offered.movie);
    EXPECT_EQ(hitsOf(walkedOn.hits, "AACAnalyser"), hitsOf(offered.hits, "AACAnalyser"));
}
