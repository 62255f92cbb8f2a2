#pragma once
// The rules of H.265 that a parse tests on its way through a unit. The parse
// finds a value out of its range; the owner of the parse decides what to say
// about it and whether the unit's parse ends there.

#include <cstdint>

namespace HEVC {

enum class SyntaxCheck {
    StRpsRefIndex,          // the set a prediction refers to is not in the list
    StRpsNegativePics,      // num_negative_pics above the DPB size
    StRpsPositivePics,      // num_positive_pics above the DPB size
    SlicePpsMissing,        // value: slice_pic_parameter_set_id
    SliceSpsMissing,        // value: pps_seq_parameter_set_id
    SliceType,
    PocLsbLength,           // slice_pic_order_cnt_lsb would take 32 bits or more
    SliceShortTermSet,      // the slice's own set failed one of the StRps checks
    NumLongTermSps,
    NumRefIdxL0,
    NumRefIdxL1,
    CollocatedRefIdx,
    LumaLog2WeightDenom,
    MaxNumMergeCand,
    SliceQpDelta,
    SliceCbQpOffset,
    SliceCrQpOffset,
    SliceBetaOffset,
    SliceTcOffset,
    NumEntryPointOffsets,
    OffsetLen,
    ExtensionLength,
};

struct SyntaxViolation {
    SyntaxCheck check;
    std::int64_t value = 0;
    std::int64_t low = 0;  // the allowed range, where the check has one
    std::int64_t high = 0;
};

class SyntaxChecks {
public:
    virtual ~SyntaxChecks() = default;
    // True when the parse of the unit ends at this violation. Missing
    // parameter sets and a broken reference set index end it regardless.
    virtual bool violated(const SyntaxViolation& violation) = 0;
};

}
