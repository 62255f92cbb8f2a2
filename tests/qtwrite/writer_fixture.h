#pragma once
// Building blocks for writer tests: codec configuration records, a brand
// record and a temporary folder for the movies written.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/temp_directory.h"
#include "qt/records.h"

// The records are large: they live on the heap, zeroed.
inline std::unique_ptr<QTAvcConfig> noAvc()
{
    return std::make_unique<QTAvcConfig>();
}

inline std::unique_ptr<QTHevcConfig> noHevc()
{
    return std::make_unique<QTHevcConfig>();
}

// One SPS and one PPS with the given bytes.
inline std::unique_ptr<QTAvcConfig> avcConfig(const std::vector<std::uint8_t>& sps,
                                              const std::vector<std::uint8_t>& pps)
{
    auto config = noAvc();
    config->version = 1;
    config->profile = 0x64;
    config->level = 0x1F;
    config->lengthSizeMinusOne = 0xFF;
    config->spsCount = 0xE1;
    config->spsLength[0] = static_cast<std::uint16_t>(sps.size());
    config->sps[0] = sps;
    config->ppsCount = pps.empty() ? 0 : 1;
    config->ppsLength[0] = static_cast<std::uint16_t>(pps.size());
    config->pps[0] = pps;
    return config;
}

inline QTFtyp brands(const char* major, std::vector<const char*> compatible)
{
    QTFtyp ftyp{};
    ftyp.majorBrand = mkfourchar(major);
    ftyp.minorVersion = 0x200;
    ftyp.brandCount = static_cast<std::uint32_t>(compatible.size());
    for (std::size_t i = 0; i < compatible.size(); ++i) ftyp.compatibleBrands[i] = mkfourchar(compatible[i]);
    return ftyp;
}

inline std::vector<std::uint8_t> counting(std::size_t count, std::uint8_t first)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}
