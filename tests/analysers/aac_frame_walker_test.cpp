// A walker keeps its FAAD2 decoder from walk to walk, and walks again with a
// freshly opened one a walk its decoder refused for what it saw before.
// Whichever walks it, a walk gives a fresh decoder's boundaries.

#include "analysers/audio/aac/AacFrameWalker.h"
#include "movie/RefFile.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<std::int64_t> walkOf(AacFrameWalker& walker, const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    constexpr std::size_t kWalkBytes = 5000;
    std::vector<std::int64_t> boundaries;
    const std::size_t size = std::min(kWalkBytes, bytes.size() - at);
    walker.walk(bytes.data() + at, static_cast<std::uint32_t>(size), static_cast<std::int64_t>(at), boundaries);
    return boundaries;
}

// A recording's bytes between two stretches of noise: walks meet the
// recording's frames after noise decoded as frames of other layouts.
std::vector<std::uint8_t> noiseAround(const std::vector<std::uint8_t>& recording)
{
    std::mt19937 random(38);
    const auto noise = [&](std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<std::uint8_t>(random()); });
        return bytes;
    };
    std::vector<std::uint8_t> bytes = noise(24 << 10);
    bytes.insert(bytes.end(), recording.begin(), std::min(recording.end(), recording.begin() + (96 << 10)));
    const std::vector<std::uint8_t> after = noise(24 << 10);
    bytes.insert(bytes.end(), after.begin(), after.end());
    return bytes;
}

class AacWalkerDecoders : public testing::TestWithParam<const char*> {};

TEST_P(AacWalkerDecoders, EveryWalkIsAFreshDecodersWalk)
{
    const RefFile ref(testdata::fixture(GetParam(), "ref"), false);
    const AacDecoder::Config config = AacDecoder::configOf(ref.audio);
    const std::vector<std::uint8_t> bytes = noiseAround(readFile(testdata::fixture(GetParam(), "broken")));
    AacFrameWalker kept;
    ASSERT_TRUE(kept.ready(config));
    std::size_t walksWithFrames = 0;
    // Every third position: most walks over noise end at once, a good share
    // of them refused for the layout the kept decoder saw before.
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        ASSERT_TRUE(kept.ready(config));
        const std::vector<std::int64_t> walked = walkOf(kept, bytes, at);
        AacFrameWalker fresh;
        ASSERT_TRUE(fresh.ready(config));
        ASSERT_EQ(walked, walkOf(fresh, bytes, at)) << GetParam() << " walk from " << at;
        if (walked.size() > 1) ++walksWithFrames;
    }
    EXPECT_GT(walksWithFrames, 50u);
    // Both ways were taken: walks on the kept decoder, and walks again on
    // a fresh one.
    EXPECT_GT(kept.decodersOpened(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AacWalkerDecoders,
    testing::Values("h264_bframes_aac.mov", "aacframes/data/h264_51.mp4", "aacframes/data/h264_mono48.mp4"));

} // namespace
