#include "mpeg4/VideoObjectLayer.h"

#include "core/bit_reader.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace mpeg4 {
namespace {

constexpr std::uint32_t kGrayscale = 3;
constexpr std::uint32_t kExtendedPar = 15;

bool marker(BitReader& bits)
{
    return bits.readBits(1) == 1;
}

void skipVbvParameters(BitReader& bits)
{
    // Bit rate, buffer size and occupancy, in halves split by markers.
    for (const std::uint32_t width : {15u, 1u, 15u, 1u, 15u, 1u, 3u, 11u, 1u, 15u, 1u}) bits.readBits(width);
}

// A quantiser matrix: up to 64 values, ended early by a 0.
void skipQuantMatrix(BitReader& bits)
{
    for (int i = 0; i < 64 && bits.ok(); ++i)
        if (bits.readBits(8) == 0) return;
}

// The fields after the frame size, up to scalability; false where a marker
// is missing or the reader runs out.
bool readCodingTools(BitReader& bits, VideoObjectLayer& layer)
{
    layer.interlaced = bits.readBits(1) == 1;
    bits.readBits(1); // obmc_disable
    layer.sprite_enable = bits.readBits(layer.video_object_layer_verid == 1 ? 1 : 2);
    // Sprite fields follow; a layer with sprites is not read further.
    if (layer.sprite_enable != 0) return false;
    if (bits.readBits(1) == 1) { // not_8_bit
        layer.quant_precision = bits.readBits(4);
        bits.readBits(4); // bits_per_pixel
    }
    if (bits.readBits(1) == 1) { // quant_type
        if (bits.readBits(1) == 1) skipQuantMatrix(bits);
        if (bits.readBits(1) == 1) skipQuantMatrix(bits);
    }
    if (layer.video_object_layer_verid != 1) layer.quarter_sample = bits.readBits(1) == 1;
    layer.complexity_estimation_disable = bits.readBits(1) == 1;
    // Its estimation header is not read.
    if (!layer.complexity_estimation_disable) return false;
    layer.resync_marker_disable = bits.readBits(1) == 1;
    layer.data_partitioned = bits.readBits(1) == 1;
    if (layer.data_partitioned) layer.reversible_vlc = bits.readBits(1) == 1;
    if (layer.video_object_layer_verid != 1) {
        layer.newpred_enable = bits.readBits(1) == 1;
        if (layer.newpred_enable) return false;
        layer.reduced_resolution_vop_enable = bits.readBits(1) == 1;
    }
    layer.scalability = bits.readBits(1) == 1;
    return bits.ok();
}

} // namespace

VideoObjectLayer readVideoObjectLayer(std::span<const std::uint8_t> bytes)
{
    VideoObjectLayer layer;
    // Bit lengths of the reader are 32-bit; a layer header is far shorter.
    const std::size_t held = std::min<std::size_t>(bytes.size(), std::numeric_limits<std::uint32_t>::max() / 8);
    BitReader bits(bytes.data(), static_cast<std::uint32_t>(held * 8));
    bits.readBits(1); // random_accessible_vol
    bits.readBits(8); // video_object_type_indication
    if (bits.readBits(1) == 1) { // is_object_layer_identifier
        layer.video_object_layer_verid = bits.readBits(4);
        bits.readBits(3); // video_object_layer_priority
    }
    if (bits.readBits(4) == kExtendedPar) bits.readBits(16);
    if (bits.readBits(1) == 1) { // vol_control_parameters
        bits.readBits(3); // chroma_format, low_delay
        if (bits.readBits(1) == 1) skipVbvParameters(bits);
    }
    layer.video_object_layer_shape = bits.readBits(2);
    if (layer.video_object_layer_shape == kGrayscale && layer.video_object_layer_verid != 1) bits.readBits(4);
    if (!marker(bits)) return layer;
    const std::uint32_t resolution = bits.readBits(16);
    if (!marker(bits) || resolution == 0) return layer;
    layer.vop_time_increment_resolution = resolution;
    if (bits.readBits(1) == 1) bits.readBits(std::max(1u, static_cast<std::uint32_t>(std::bit_width(resolution - 1))));
    if (layer.video_object_layer_shape != kRectangular || !marker(bits)) return layer;
    const std::uint32_t width = bits.readBits(13);
    if (!marker(bits)) return layer;
    const std::uint32_t height = bits.readBits(13);
    if (!marker(bits) || !bits.ok() || width == 0 || height == 0) return layer;
    layer.video_object_layer_width = width;
    layer.video_object_layer_height = height;
    layer.sizeRead = true;
    layer.complete = readCodingTools(bits, layer);
    return layer;
}

VideoObjectLayer findVideoObjectLayer(std::span<const std::uint8_t> bytes)
{
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        const std::uint8_t* at = bytes.data() + i;
        if (at[0] != 0 || at[1] != 0 || at[2] != 1 || !isVideoObjectLayerCode(at[3])) continue;
        const VideoObjectLayer layer = readVideoObjectLayer(bytes.subspan(i + 4));
        if (layer.sizeRead) return layer;
    }
    return {};
}

} // namespace mpeg4
