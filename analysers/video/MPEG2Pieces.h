#pragma once
// The pieces of an MPEG-2 stretch (the bytes from one sequence header of the
// movie's size to the next): one per coded frame, each with the headers in
// front of its picture. Where the slices of a picture read to its last
// macroblock, the piece ends there and the bytes up to the next start code
// that opens a picture or sequence are a gap (audio); otherwise it runs to
// the next picture start code, as a stretch was always cut.

#include "mpeg2/PictureEnd.h"

#include <cstdint>
#include <span>
#include <vector>

struct MPEG2Piece {
    std::int64_t start = 0;
    // Where its picture start code stands.
    std::int64_t picture = 0;
    // Where it ends (exclusive).
    std::int64_t end = 0;
    // The end is where its last slice ends; the gap [end, gapEnd) follows,
    // and its zero bytes up to stuffingEnd may be the picture's stuffing.
    bool endRead = false;
    std::int64_t gapEnd = 0;
    std::int64_t stuffingEnd = 0;
    unsigned temporalReference = 0;
    unsigned codingType = 0;
    // A group of pictures header stands in front of it.
    bool startsGroup = false;
    // Why its end was not read (endRead false).
    const char* failure = nullptr;
};

// Cuts the stretch `bytes` into pieces; a stretch without a picture has
// none. `sequence` is null when the stretch's headers cannot be read (the
// slices are then not read).
std::vector<MPEG2Piece> mpeg2Pieces(std::span<const std::uint8_t> bytes, const mpeg2::SequenceHeaders* sequence);

// The first start code at or after `from` that opens a picture (a picture
// header followed by its coding extension), a group or a sequence, or the
// size of `bytes`.
std::int64_t nextOpeningStartCode(std::span<const std::uint8_t> bytes, std::int64_t from);
