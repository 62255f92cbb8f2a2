/*
 * Keeps the type given at construction and hands it back.
 */
#include "h265/NALUnit.h"

namespace HEVC {

NALUnit::NALUnit(std::uint32_t type) : nal_unit_type(type)
{
}

std::uint32_t NALUnit::getType() const
{
    return nal_unit_type;
}

}
