/*
 * Passes on the size found by the layer parser, or zeros if it read none.
 */
#include "movie/Mpeg4VolHeader.h"

#include "mpeg4/VideoObjectLayer.h"

Mpeg4FrameSize mpeg4VolFrameSize(std::span<const std::uint8_t> config)
{
    const mpeg4::VideoObjectLayer layer = mpeg4::findVideoObjectLayer(config);
    if (!layer.sizeRead) return {};
    return {layer.video_object_layer_width, layer.video_object_layer_height};
}
