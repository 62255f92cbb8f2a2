#include "movie/Mpeg4VolHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The decoder configuration ffmpeg's mpeg4 encoder writes for 320x240:
// visual object sequence, visual object, video object, then the layer.
const std::vector<std::uint8_t> ffmpegConfig{0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB5, 0x89,
                                             0x13, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x20, 0x00,
                                             0xC4, 0x8D, 0x88, 0x00, 0xCD, 0x0A, 0x04, 0x1E, 0x14, 0x43};

}  // namespace

TEST(Mpeg4VolHeader, WholeConfigurationTellsTheFrameSize)
{
    const Mpeg4FrameSize size = mpeg4VolFrameSize(ffmpegConfig);
    EXPECT_EQ(size.width, 320u);
    EXPECT_EQ(size.height, 240u);
}

// A configuration cut anywhere before the marker after the height tells no
// size: the layer header is there in part, which a decoder cannot open.
TEST(Mpeg4VolHeader, EveryCutBeforeTheSizeEndsTellsNone)
{
    for (std::size_t length = 0; length + 1 < ffmpegConfig.size(); ++length) {
        const Mpeg4FrameSize size = mpeg4VolFrameSize(std::span(ffmpegConfig.data(), length));
        EXPECT_EQ(size.width, 0u) << length;
        EXPECT_EQ(size.height, 0u) << length;
    }
    // The last marker bit is in the next-to-last byte.
    EXPECT_EQ(mpeg4VolFrameSize(std::span(ffmpegConfig.data(), ffmpegConfig.size() - 1)).height, 240u);
}

// Broken markers, no layer at all, or a layer that is not rectangular.
TEST(Mpeg4VolHeader, DamagedLayersTellNone)
{
    std::vector<std::uint8_t> noLayer(ffmpegConfig.begin(), ffmpegConfig.begin() + 18);
    EXPECT_EQ(mpeg4VolFrameSize(noLayer).width, 0u);
    std::vector<std::uint8_t> brokenMarker = ffmpegConfig;
    brokenMarker[26] ^= 0x04;  // the marker bit after the width
    EXPECT_EQ(mpeg4VolFrameSize(brokenMarker).width, 0u);
    std::vector<std::uint8_t> binaryShape = ffmpegConfig;
    binaryShape[22] |= 0x10;  // video_object_layer_shape 1
    EXPECT_EQ(mpeg4VolFrameSize(binaryShape).width, 0u);
}
