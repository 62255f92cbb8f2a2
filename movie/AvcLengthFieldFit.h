#pragma once
// Whether a reference's own H.264 samples are units behind length fields of
// a given size: each sample, read unit by unit, must end where its last unit
// does. A changed length size in the avcC reads none of them.

#include <cstdint>

struct QTFile;
struct QTTrack;

struct LengthFieldFit {
    std::uint32_t read = 0;   // samples read
    std::uint32_t tiled = 0;  // of them, those the units fill exactly
};

// The track's first samples, read as units behind fields of lengthSize bytes.
LengthFieldFit avcLengthFieldFit(QTFile& file, const QTTrack& track, std::uint32_t lengthSize);
