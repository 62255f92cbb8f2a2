#pragma once
// The slices of a movie's H.264 samples: which slice types and unit types
// they hold, whether each sample is one slice (as ffmpeg's libx264 writes
// them) or several (as cameras do), and the step of their picture order
// counts. Only the head of each unit is read.

#include "core/retrying_reads.h"
#include "h264/NalDecoder.h"

#include <cstdint>
#include <vector>

struct QTAvcConfig;

// Gives the decoder the configuration's first sequence and picture parameter sets.
void loadAvcParameterSets(NalDecoder& decoder, const QTAvcConfig& avcC);

// What the samples walked showed.
struct SliceShape {
    // A run of units without option "single" holds this many at least.
    static constexpr std::uint64_t unitsOfARun = 3;

    // Bit st set when a slice of slice_type st was read.
    std::uint16_t sliceTypes = 0;
    // Bit t set when a unit of nal_unit_type t was met (carried ones too).
    std::uint32_t unitTypes = 0;
    std::uint64_t samples = 0;
    std::uint64_t samplesOfOneSlice = 0;
    // Samples of fewer than unitsOfARun units.
    std::uint64_t samplesOfFewUnits = 0;
    // The step of the picture order counts that the samples' composition
    // offsets confirm; 0 when they do not, or show no order.
    std::int64_t orderCountStep = 0;

    bool holdsSliceType(std::uint32_t sliceType) const { return sliceType < 16 && (sliceTypes >> sliceType & 1) != 0; }
    bool holdsUnitType(std::int32_t type) const { return type >= 0 && type < 32 && (unitTypes >> type & 1) != 0; }
    bool oneSlicePerSample() const { return samples > 0 && samplesOfOneSlice == samples; }
    // Pictures that only option "single" finds when the sound lies between
    // them: one slice each, and too few units for a run of their own.
    bool wantsOptionSingle() const { return oneSlicePerSample() && samplesOfFewUnits * 2 > samples; }
};

class SampleSlices {
public:
    explicit SampleSlices(const QTAvcConfig& avcC);
    // Walks the length-prefixed units of the sample at `offset`; a unit
    // that leaves the sample ends the walk. `compositionOffset`: the
    // sample's own, from the movie's table.
    void add(const StreamReads& file, std::uint64_t offset, std::uint64_t size, std::int32_t compositionOffset = 0);
    // The shape of the samples added, the order count step judged against
    // their composition offsets at `frameDuration` (0: not judged).
    SliceShape shape(std::int64_t frameDuration = 0) const;

    // Units walked per sample at most: a hostile table costs no more.
    static constexpr std::uint32_t maxUnits = 256;

private:
    struct Picture {
        std::int64_t orderCount;
        bool restarts;
        std::int32_t compositionOffset;
    };
    std::int64_t confirmedStep(std::int64_t frameDuration) const;

    NalDecoder m_decoder;
    SliceShape m_shape;
    std::vector<std::uint8_t> m_head;
    std::vector<Picture> m_pictures;
};
