#pragma once
// The first elements of slice segment headers over the parameter sets of
// parameter_sets.h, for the slice header tests.

#include "unit_builder.h"

#include <cstdint>

namespace h265test {

constexpr std::uint32_t kTrail = 1;   // TRAIL_R
constexpr std::uint32_t kIdr = 19;    // IDR_W_RADL
constexpr std::uint32_t kSliceB = 0;
constexpr std::uint32_t kSliceP = 1;

// An IDR I slice up to slice_qp_delta (excluded).
inline void idrStart(UnitBuilder& b)
{
    b.flag(true).flag(false).ue(0).ue(2);
}

// A trailing slice of the given type up to its reference picture set, with
// an own set of one used negative picture; POC lsb 3 on 8 bits.
inline void interStart(UnitBuilder& b, std::uint32_t sliceType)
{
    b.flag(true).ue(0).ue(sliceType).u(3, 8).flag(false).ue(1).ue(0).ue(0).flag(true);
}

}
