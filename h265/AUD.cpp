/*
 * Sets up an access unit delimiter of type 35, pic_type 0.
 */
#include "h265/AUD.h"

namespace HEVC {

namespace {
constexpr std::uint32_t kAudNalUnitType = 35;
}

AUD::AUD() : NALUnit(kAudNalUnitType)
{
    toDefault();
}

void AUD::toDefault()
{
    pic_type = 0;
}

}
