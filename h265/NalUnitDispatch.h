#pragma once
// The unit class for each nal_unit_type, one table for every H.265 parser.

#include "h265/Hevc.h"

#include <cstdint>
#include <memory>

namespace HEVC {

constexpr std::uint32_t kVpsUnit = 32;
constexpr std::uint32_t kSpsUnit = 33;
constexpr std::uint32_t kPpsUnit = 34;
constexpr std::uint32_t kAudUnit = 35;
constexpr std::uint32_t kPrefixSeiUnit = 39;
constexpr std::uint32_t kSuffixSeiUnit = 40;

inline bool isSliceSegment(std::uint32_t nal_unit_type)
{
    return nal_unit_type <= 9 || (nal_unit_type >= 16 && nal_unit_type <= 21);
}

// Creates the unit for the type and hands it, as its own class, to parse (a
// callable taking each of Slice, VPS, SPS, PPS, AUD and SEI by shared
// pointer). Types without a syntax of their own become plain units that
// parse never sees.
template <class Parse>
std::shared_ptr<NALUnit> dispatchNALUnit(std::uint32_t nal_unit_type, Parse&& parse)
{
    const auto parsed = [&parse](auto unit) -> std::shared_ptr<NALUnit> {
        parse(unit);
        return unit;
    };
    if (isSliceSegment(nal_unit_type))
        return parsed(std::make_shared<Slice>(nal_unit_type));
    switch (nal_unit_type) {
    case kVpsUnit:
        return parsed(std::make_shared<VPS>());
    case kSpsUnit:
        return parsed(std::make_shared<SPS>());
    case kPpsUnit:
        return parsed(std::make_shared<PPS>());
    case kAudUnit:
        return parsed(std::make_shared<AUD>());
    case kPrefixSeiUnit:
    case kSuffixSeiUnit:
        return parsed(std::make_shared<SEI>(nal_unit_type));
    default:
        return std::make_shared<NALUnit>(nal_unit_type);
    }
}

}
