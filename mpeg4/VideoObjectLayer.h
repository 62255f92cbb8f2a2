#pragma once
// The video object layer header of MPEG-4 Part 2 video: the frame size and
// the coding tools a VOP's macroblocks are read with. A decoder
// configuration (esds) or the stream itself carries it.

#include <cstdint>
#include <span>

namespace mpeg4 {

struct VideoObjectLayer {
    std::uint32_t video_object_layer_verid = 1;
    std::uint32_t video_object_layer_shape = 0;
    std::uint32_t vop_time_increment_resolution = 0;
    std::uint32_t video_object_layer_width = 0;
    std::uint32_t video_object_layer_height = 0;
    bool interlaced = false;
    std::uint32_t sprite_enable = 0;
    std::uint32_t quant_precision = 5;
    bool quarter_sample = false;
    bool complexity_estimation_disable = true;
    bool resync_marker_disable = true;
    bool data_partitioned = false;
    bool reversible_vlc = false;
    bool newpred_enable = false;
    bool reduced_resolution_vop_enable = false;
    bool scalability = false;
    // The fields up to the frame size were there.
    bool sizeRead = false;
    // Every field up to scalability was there.
    bool complete = false;
};

inline constexpr std::uint32_t kRectangular = 0;

// Reads video_object_layer() from the bytes after its start code.
VideoObjectLayer readVideoObjectLayer(std::span<const std::uint8_t> bytes);

// The first video object layer header in `bytes` whose frame size was read;
// one whose sizeRead is false when there is none.
VideoObjectLayer findVideoObjectLayer(std::span<const std::uint8_t> bytes);

// Whether a start code's last byte opens a video object layer.
inline bool isVideoObjectLayerCode(std::uint8_t code)
{
    return (code & 0xF0) == 0x20;
}

} // namespace mpeg4
