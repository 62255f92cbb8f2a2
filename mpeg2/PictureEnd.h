#pragma once
// Where an MPEG-2 picture ends: the byte after the last macroblock of its
// last slice, found by reading the slices of its last macroblock row. The
// bytes after that end up to the next start code are no part of the picture
// (cameras and muxers put audio there).

#include "mpeg2/Headers.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace mpeg2 {

// The sequence a picture belongs to.
struct SequenceHeaders {
    SequenceHeader header;
    SequenceExtension extension;
};

// Reads the sequence header and extension at the start of `bytes`; false
// when they do not hold both (an MPEG-1 stream has no extension).
bool readSequenceHeaders(std::span<const std::uint8_t> bytes, SequenceHeaders& sequence);

struct PictureEnd {
    // 0 when the picture's slices do not read to its last macroblock.
    std::size_t end = 0;
    // Why not, for the log.
    const char* failure = nullptr;
    PictureHeader picture;
    PictureCodingExtension coding;
};

// The end of the picture whose picture start code begins `bytes`, counted
// from that start code; `bytes` reach at least to the end of the picture.
PictureEnd pictureEnd(std::span<const std::uint8_t> bytes, const SequenceHeaders& sequence);

// The index of the next start code at or after `from`, or the size of `bytes`.
std::size_t nextStartCode(std::span<const std::uint8_t> bytes, std::size_t from);

} // namespace mpeg2
