#pragma once
// Base of every parsed H.265 NAL unit. Units are held by shared pointer and
// told apart by dynamic_cast; types without a syntax of their own stay plain.

#include <cstdint>
#include <memory>

namespace HEVC {

struct NALUnit {
    explicit NALUnit(std::uint32_t type);
    virtual ~NALUnit() = default;
    NALUnit(const NALUnit&) = default;
    NALUnit& operator=(const NALUnit&) = default;

    virtual std::uint32_t getType() const;

    // Set by the parser when it records an error against the unit.
    bool m_processFailed = false;
    std::uint32_t nal_unit_type = 0;
};

// A new unit copied as its class (slice, VPS, SPS or PPS); every other unit,
// AUD and SEI included, is copied as a plain NALUnit.
std::shared_ptr<NALUnit> copyNALUnit(const NALUnit& unit);

}
