/*
 * Resets both structures by assigning a freshly built value, which also empties their vectors; the
 * three inferred lengths must be set after that assignment.
 */
#include "h265/HrdParameters.h"

namespace HEVC {

namespace {
constexpr std::uint8_t kInferredLengthMinus1 = 23;
}

void SubLayerHrdParameters::toDefault()
{
    *this = SubLayerHrdParameters();
}

void HrdParameters::toDefault()
{
    *this = HrdParameters();
    initial_cpb_removal_delay_length_minus1 = kInferredLengthMinus1;
    au_cpb_removal_delay_length_minus1 = kInferredLengthMinus1;
    dpb_output_delay_length_minus1 = kInferredLengthMinus1;
}

}
