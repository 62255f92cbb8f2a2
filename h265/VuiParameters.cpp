/*
 * Resets the VUI fields to the values that hold when the stream leaves them out.
 */
#include "h265/VuiParameters.h"

namespace HEVC {

namespace {
constexpr std::uint8_t kUnspecifiedVideoFormat = 5;
constexpr std::uint8_t kUnspecifiedColour = 2;
constexpr std::uint32_t kInferredBytesPerPicDenom = 2;
constexpr std::uint32_t kInferredBitsPerMinCuDenom = 1;
constexpr std::uint32_t kInferredLog2MaxMvLength = 15;
}

// The whole-object assignment has to come first, since it would wipe the values set after it. A
// freshly constructed object differs from a reset one: video_format is 0 there and 5 here.
void VuiParameters::toDefault()
{
    *this = VuiParameters();
    video_format = kUnspecifiedVideoFormat;
    colour_primaries = kUnspecifiedColour;
    transfer_characteristics = kUnspecifiedColour;
    matrix_coeffs = kUnspecifiedColour;
    max_bytes_per_pic_denom = kInferredBytesPerPicDenom;
    max_bits_per_min_cu_denom = kInferredBitsPerMinCuDenom;
    log2_max_mv_length_horizontal = kInferredLog2MaxMvLength;
    log2_max_mv_length_vertical = kInferredLog2MaxMvLength;
    hrd_parameters.toDefault();
}

}
