// What the reference's video samples tell beyond the chunk layout: the
// largest sample of the whole track (against ffprobe's packets) and, for
// H.264, the slice types its pictures hold and whether each is one slice.

#include "movie/RefFile.h"
#include "movie_test_support.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr std::uint16_t typeBit(int sliceType)
{
    return static_cast<std::uint16_t>(1u << sliceType);
}

TEST(ReferenceVideoSamples, LargestSampleAndSlicesOfEachLayout)
{
    REQUIRE_FFPROBE();
    const struct {
        std::string path;
        std::uint16_t sliceTypes;
        bool oneSlicePerSample;
    } cases[] = {
        // libx264 marks every slice as the picture's only type: I 7, P 5, B 6.
        {testdata::fixture("h264_bframes_aac", "ref"), typeBit(5) | typeBit(6) | typeBit(7), true},
        {testdata::fixture("h264_nobframes_sowt", "ref"), typeBit(5) | typeBit(7), true},
        {testdata::fixture("analysers/data/camera_aac", "ref"), typeBit(5) | typeBit(6) | typeBit(7), false},
        {testdata::fixture("prores422hq_twos", "ref"), 0, false},
    };
    for (const auto& c : cases) {
        RefFile ref(c.path, false);
        ASSERT_TRUE(ref.isOpen()) << c.path;
        ref.analyseChunks();
        std::uint32_t largest = 0;
        for (const ProbePacket& packet : probePackets(c.path))
            if (packet.stream == 0) largest = std::max(largest, packet.size);
        EXPECT_EQ(ref.getLargestVideoSample(), largest) << c.path;
        EXPECT_EQ(ref.getH264Slices().sliceTypes, c.sliceTypes) << c.path;
        EXPECT_EQ(ref.getH264Slices().oneSlicePerSample(), c.oneSlicePerSample) << c.path;
    }
}

} // namespace
