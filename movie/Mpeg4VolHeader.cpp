#include "movie/Mpeg4VolHeader.h"

#include "core/bit_reader.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace {

constexpr std::uint32_t rectangular = 0;
constexpr std::uint32_t grayscale = 3;
constexpr std::uint32_t extendedPar = 15;

bool marker(BitReader& bits)
{
    return bits.readBits(1) == 1;
}

void skipVbvParameters(BitReader& bits)
{
    // Bit rate, buffer size and occupancy, in halves split by markers.
    for (const std::uint32_t width : {15u, 1u, 15u, 1u, 15u, 1u, 3u, 11u, 1u, 15u, 1u}) bits.readBits(width);
}

// The fields of video_object_layer() after its start code, up to its size.
Mpeg4FrameSize readLayer(BitReader& bits)
{
    bits.readBits(1);  // random_accessible_vol
    bits.readBits(8);  // video_object_type_indication
    std::uint32_t verid = 1;
    if (bits.readBits(1) == 1) {  // is_object_layer_identifier
        verid = bits.readBits(4);
        bits.readBits(3);  // video_object_layer_priority
    }
    if (bits.readBits(4) == extendedPar) bits.readBits(16);
    if (bits.readBits(1) == 1) {  // vol_control_parameters
        bits.readBits(3);         // chroma_format, low_delay
        if (bits.readBits(1) == 1) skipVbvParameters(bits);
    }
    const std::uint32_t shape = bits.readBits(2);
    if (shape == grayscale && verid != 1) bits.readBits(4);
    if (!marker(bits)) return {};
    const std::uint32_t resolution = bits.readBits(16);
    if (!marker(bits) || resolution == 0) return {};
    if (bits.readBits(1) == 1) bits.readBits(std::max(1u, static_cast<std::uint32_t>(std::bit_width(resolution - 1))));
    if (shape != rectangular || !marker(bits)) return {};
    const std::uint32_t width = bits.readBits(13);
    if (!marker(bits)) return {};
    const std::uint32_t height = bits.readBits(13);
    if (!marker(bits) || !bits.ok()) return {};
    return {width, height};
}

}  // namespace

Mpeg4FrameSize mpeg4VolFrameSize(std::span<const std::uint8_t> config)
{
    // Bit lengths of the reader are 32-bit; a configuration is far shorter.
    if (config.size() > std::numeric_limits<std::uint32_t>::max() / 8) return {};
    for (std::size_t i = 0; i + 4 <= config.size(); ++i) {
        const std::uint8_t* at = config.data() + i;
        if (at[0] != 0 || at[1] != 0 || at[2] != 1 || (at[3] & 0xF0) != 0x20) continue;
        BitReader bits(at + 4, static_cast<std::uint32_t>((config.size() - i - 4) * 8));
        const Mpeg4FrameSize size = readLayer(bits);
        if (size.width > 0 && size.height > 0) return size;
    }
    return {};
}
