#pragma once
// The slices of a movie's H.264 samples: which slice types they hold and
// whether each sample is one slice (as ffmpeg's libx264 writes them) or
// several (as cameras do). Only the head of each unit is read.

#include "core/retrying_reads.h"
#include "h264/NalDecoder.h"

#include <cstdint>
#include <vector>

struct QTAvcConfig;

// Gives the decoder the configuration's first sequence and picture parameter sets.
void loadAvcParameterSets(NalDecoder& decoder, const QTAvcConfig& avcC);

// What the samples walked showed.
struct SliceShape {
    // Bit st set when a slice of slice_type st was read.
    std::uint16_t sliceTypes = 0;
    std::uint64_t samples = 0;
    std::uint64_t samplesOfOneSlice = 0;

    bool holdsSliceType(std::uint32_t sliceType) const { return sliceType < 16 && (sliceTypes >> sliceType & 1) != 0; }
    bool oneSlicePerSample() const { return samples > 0 && samplesOfOneSlice == samples; }
};

class SampleSlices {
public:
    explicit SampleSlices(const QTAvcConfig& avcC);
    // Walks the length-prefixed units of the sample at `offset`; a unit
    // that leaves the sample ends the walk.
    void add(const StreamReads& file, std::uint64_t offset, std::uint64_t size);
    const SliceShape& shape() const { return m_shape; }

    // Units walked per sample at most: a hostile table costs no more.
    static constexpr std::uint32_t maxUnits = 256;

private:
    NalDecoder m_decoder;
    SliceShape m_shape;
    std::vector<std::uint8_t> m_head;
};
