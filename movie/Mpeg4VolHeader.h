#pragma once
// The frame size an MPEG-4 Part 2 decoder configuration tells in its video
// object layer header. A reference cut inside its esds keeps the start of
// the header but not the size, and a decoder then opens no picture at all.

#include <cstdint>
#include <span>

struct Mpeg4FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size of the first video object layer header in `config` whose fields
// up to the size are all there; {0, 0} when there is none. A layer of
// another shape than a rectangle tells no size and counts as none.
Mpeg4FrameSize mpeg4VolFrameSize(std::span<const std::uint8_t> config);
