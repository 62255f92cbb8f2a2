/*
 * Builds an SEI unit with no messages; a reset drops the messages and leaves the NALUnit base
 * alone.
 */
#include "h265/SEI.h"

namespace HEVC {

SEI::SEI(std::uint32_t type) : NALUnit(type)
{
    toDefault();
}

void SEI::toDefault()
{
    sei_message.clear();
}

}
