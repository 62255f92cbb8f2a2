#include "h265/NALUnit.h"
#include "h265/PPS.h"
#include "h265/SPS.h"
#include "h265/Slice.h"
#include "h265/VPS.h"

namespace HEVC {

namespace {
template <class Unit>
std::shared_ptr<NALUnit> copyAs(const NALUnit& unit)
{
    if (const auto* concrete = dynamic_cast<const Unit*>(&unit))
        return std::make_shared<Unit>(*concrete);
    return nullptr;
}
}

// Chosen by the unit's class rather than its nal_unit_type alone, so a plain
// unit that carries a parameter-set type is never cast to a class it is not.
std::shared_ptr<NALUnit> copyNALUnit(const NALUnit& unit)
{
    std::shared_ptr<NALUnit> copy = copyAs<Slice>(unit);
    if (!copy)
        copy = copyAs<VPS>(unit);
    if (!copy)
        copy = copyAs<SPS>(unit);
    if (!copy)
        copy = copyAs<PPS>(unit);
    if (!copy)
        copy = std::make_shared<NALUnit>(unit);
    copy->m_processFailed = unit.m_processFailed;
    return copy;
}

}
