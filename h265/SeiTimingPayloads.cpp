/*
 * Resets two timing payloads in different ways: BufferingPeriod clears chosen fields and keeps the
 * rest, while PicTiming is replaced whole. A new BufferingPeriod field survives a reset unless
 * added here.
 */
#include "h265/SeiTimingPayloads.h"

namespace HEVC {

void BufferingPeriod::toDefault()
{
    irap_cpb_params_present_flag = 0;
    cpb_delay_offset = 0;
    dpb_delay_offset = 0;
    nal_initial_cpb_removal_delay.clear();
    nal_initial_cpb_removal_offset.clear();
    nal_initial_alt_cpb_removal_delay.clear();
    nal_initial_alt_cpb_removal_offset.clear();
    vcl_initial_cpb_removal_delay.clear();
    vcl_initial_cpb_removal_offset.clear();
    vcl_initial_alt_cpb_removal_delay.clear();
    vcl_initial_alt_cpb_removal_offset.clear();
}

void PicTiming::toDefault()
{
    *this = PicTiming();
}

}
