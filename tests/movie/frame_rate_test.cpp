// Exact frame rates: typed rates, track tables and the time scale that holds
// a rate without rounding.

#include "core/Options.h"
#include "movie/FrameRate.h"
#include "movie/VideoParams.h"
#include "qt/records.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

struct TypedRateCase {
    double fps;
    FrameRate rate;
};

// 23.976f widens to a double a little off 23.976 and must still give 24000/1001. Zero, negative,
// NaN and absurdly large rates give the unset rate.
const TypedRateCase typedRates[] = {
    {23.976, {24000, 1001}}, {29.97, {30000, 1001}}, {47.952, {48000, 1001}}, {59.94, {60000, 1001}},
    {119.88, {120000, 1001}}, {23.976f, {24000, 1001}}, {24, {24, 1}}, {25, {25, 1}}, {12.5, {25, 2}},
    {0, {}}, {-25, {}}, {std::numeric_limits<double>::quiet_NaN(), {}}, {1e12, {}},
};

struct TimingCase {
    std::uint32_t timescale;
    FrameRate rate;
    std::uint32_t expectedTimescale;
    std::uint32_t expectedDuration;
};

// A scale is kept when timescale * 1001 / 24000, or the like for another rate, is whole: 90000 *
// 1001 / 30000 = 3003. At 600 a 24000/1001 frame would last 25.025 units, so the rate's own 24000
// is taken. 30 fps does not fit 1000 but fits 600 with 20 units. An unset rate keeps the scale and
// gets duration 0.
const TimingCase timings[] = {
    {24000, {24000, 1001}, 24000, 1001}, {600, {24000, 1001}, 24000, 1001}, {1000, {60000, 1001}, 60000, 1001},
    {12800, {25, 1}, 12800, 512},        {90000, {30000, 1001}, 90000, 3003}, {1000, {30, 1}, 600, 20},
    {0, {25, 1}, 600, 24},               {30000, {}, 30000, 0},
};

// A track's time-to-sample table as a reader leaves it.
struct TableTrack {
    explicit TableTrack(std::uint32_t timescale, std::vector<QTSttsEntry> entries) : stts(std::move(entries))
    {
        track->mediaTimescale = timescale;
        // The track only points into the vector held beside it, so it can be read only while this
        // TableTrack lives. The temporaries in the tests last to the end of their full expression,
        // which covers the ofTrack call.
        track->stts = stts.data();
        track->sttsCount = static_cast<std::uint32_t>(stts.size());
        track->sampleDuration = stts.empty() ? 0 : stts[0].sampleDuration;
    }
    std::vector<QTSttsEntry> stts;
    std::unique_ptr<QTTrack> track = std::make_unique<QTTrack>();
};

}  // namespace

TEST(FrameRate, TypedRatesStandForTheirExactFractions)
{
    for (const TypedRateCase& c : typedRates) EXPECT_EQ(FrameRate::fromFps(c.fps), c.rate) << c.fps;
}

TEST(FrameRate, TimeScaleIsKeptOnlyWhenItHoldsTheFramePeriod)
{
    for (const TimingCase& c : timings) {
        const FrameTiming timing = exactTiming(c.timescale, c.rate);
        EXPECT_EQ(timing.timescale, c.expectedTimescale) << c.timescale << " " << c.rate.frames;
        EXPECT_EQ(timing.duration, c.expectedDuration) << c.timescale << " " << c.rate.frames;
    }
}

TEST(FrameRate, TrackRateComesFromItsTimeToSampleTable)
{
    // 59.94 at 1000 units: 16 and 17 alternate, 1001 units per 60 frames.
    std::vector<QTSttsEntry> alternating;
    // Each duration is the difference of two rounded-down positions: 16, 33, 50 give 16, 17, 17.
    // The differences add up to exactly 1001 over the 60 entries, so the mean yields 60 * 1000 /
    // 1001 fps although no single duration does.
    for (std::uint32_t i = 0; i < 60; ++i) alternating.push_back({1, (i + 1) * 1001 / 60 - i * 1001 / 60});
    EXPECT_EQ(FrameRate::ofTrack(*TableTrack(1000, alternating).track), (FrameRate{60000, 1001}));
    // A last frame cut short leaves the rate of the others.
    EXPECT_EQ(FrameRate::ofTrack(*TableTrack(24000, {{47, 1001}, {1, 500}}).track), (FrameRate{24000, 1001}));
    EXPECT_EQ(FrameRate::ofTrack(*TableTrack(12800, {{50, 512}}).track), (FrameRate{25, 1}));
    // Without a time scale or without entries there is nothing to divide, and the rate stays
    // unset.
    EXPECT_FALSE(FrameRate::ofTrack(*TableTrack(0, {{50, 512}}).track).isSet());
    EXPECT_FALSE(FrameRate::ofTrack(*TableTrack(600, {}).track).isSet());
}

TEST(FrameRate, TypedRateMeetsTheReferenceTimeScale)
{
    Options options;
    options.addOption("video parameters", "fps", "number", "", Options::Float);
    const char* arguments[] = {"vantrel", "-fps", "23.976"};
    ASSERT_TRUE(options.parse(3, arguments));
    auto typed = std::make_unique<VideoParams>();
    typed->fromOptions(options);
    // The reference runs at 600 / 20 = 30 fps, so it disagrees with the typed rate in both rate
    // and time scale.
    TableTrack reference(600, {{30, 20}});
    auto fromReference = std::make_unique<VideoParams>();
    fromReference->fromTrack(reference.track.get());
    // The typed rate is already set and wins. Its frame does not fit the reference's 600, so scale
    // and duration come from the rate itself: 24000 and 1001.
    typed->complete(*fromReference);
    EXPECT_EQ(typed->fps, (FrameRate{24000, 1001}));
    EXPECT_EQ(typed->timescale, 24000);
    EXPECT_EQ(typed->frameDuration, 1001);
}
