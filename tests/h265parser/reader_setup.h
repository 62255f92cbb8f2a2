#pragma once
// A HevcReader primed with one SPS and one PPS built from options, and the
// parse of a unit written with UnitBuilder.

#include "h265/HevcReader.h"

#include "parameter_sets.h"

#include <memory>

namespace h265test {

inline std::shared_ptr<HEVC::NALUnit> parseUnit(HevcReader& reader, const UnitBuilder& payload,
                                                std::uint32_t type, bool partial = false)
{
    const auto unit = payload.unit(type);
    return reader.processNALUnit(unit.data(), unit.size(), type, partial);
}

template <class Unit>
std::shared_ptr<Unit> parseAs(HevcReader& reader, const UnitBuilder& payload, std::uint32_t type,
                              bool partial = false)
{
    return std::dynamic_pointer_cast<Unit>(parseUnit(reader, payload, type, partial));
}

inline void loadParameterSets(HevcReader& reader, const SpsOptions& sps, const PpsOptions& pps)
{
    parseUnit(reader, spsPayload(sps), 33);
    parseUnit(reader, ppsPayload(pps), 34);
}

}
