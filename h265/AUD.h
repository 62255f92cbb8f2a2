/*
 * Adds pic_type to the common NAL unit, with its default.
 */
#pragma once
// access_unit_delimiter_rbsp( ), H.265 7.3.2.5.

#include "h265/NALUnit.h"

#include <cstdint>

namespace HEVC {

struct AUD : NALUnit {
    AUD();
    void toDefault();

    std::uint8_t pic_type = 0;
};

}
