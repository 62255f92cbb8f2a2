#pragma once
// Whether a reference's own pictures read with the parameter sets of its
// hvcC. A changed field can leave sets that parse but are not the stream's:
// the slice headers then no longer end where H.265 aligns them to a byte,
// or name what the sets do not hold.

#include <cstdint>

struct QTFile;
struct QTTrack;

struct SliceFit {
    std::uint32_t read = 0;     // slice headers read whole
    std::uint32_t fitting = 0;  // of them, those that read with the sets
};

// The slices of the track's first samples, read with the sets of its hvcC,
// each unit behind a length field of lengthSize bytes.
SliceFit hevcSliceFit(QTFile& file, const QTTrack& track, std::uint32_t lengthSize);
