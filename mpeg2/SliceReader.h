#pragma once
// Reads one slice of an MPEG-2 picture through its macroblock layer
// (ISO/IEC 13818-2, 6.2.4 to 6.2.6): macroblock addresses, types, motion
// vectors, coded block patterns and DCT coefficients, without decoding a
// pixel, to learn where the slice ends. Data partitioning and the scalable
// extensions are not read.

#include "mpeg2/Headers.h"

#include <cstdint>
#include <span>

namespace mpeg2 {

// What the slices of one picture are read with.
struct PictureLayout {
    unsigned mb_width = 0;
    // Macroblock rows of this picture (a field holds half the frame's).
    unsigned mb_height = 0;
    unsigned chroma_format = kChroma420;
    // vertical_size above 2800: slices carry slice_vertical_position_extension.
    bool vertical_position_extension = false;
    PictureHeader picture;
    PictureCodingExtension coding;

    unsigned macroblocks() const { return mb_width * mb_height; }
};

// The layout of a picture of the sequence, or mb_width 0 when the headers
// give none the slice layer can be read with.
PictureLayout pictureLayout(const SequenceHeader& sequence, const SequenceExtension& extension,
    const PictureHeader& picture, const PictureCodingExtension& coding);

struct SliceRead {
    // The slice's macroblocks were read without a fault up to `endBit`.
    bool ok = false;
    // The bit after its last macroblock, counted from the slice start code.
    std::uint64_t endBit = 0;
    // Its last macroblock is the picture's last.
    bool endsPicture = false;
};

// The macroblock row a slice start code at the start of `slice` opens, or
// -1 when it opens none of the picture's rows.
int sliceRow(std::span<const std::uint8_t> slice, const PictureLayout& layout);

// Reads the slice whose start code begins `slice`; `slice` ends where the
// next start code begins (or where the bytes there end). The read ends at the
// picture's last macroblock, or where the next 23 bits are zero as a decoder
// ends it; the time it takes is linear in the size of `slice`.
SliceRead readSlice(std::span<const std::uint8_t> slice, const PictureLayout& layout);

} // namespace mpeg2
