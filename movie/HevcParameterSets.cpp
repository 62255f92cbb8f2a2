/*
 * Copies the parameter sets of an hvcC record into vectors of their own, each with its unit type.
 */
#include "movie/HevcParameterSets.h"

#include "qt/records.h"

#include <algorithm>

std::vector<HevcParameterSet> hevcParameterSets(const QTHevcConfig& hvcC)
{
    std::vector<HevcParameterSet> sets;
    // The record's counts may exceed the slots it has, so both loops stop at the slot limits and
    // no index runs past the arrays.
    const std::uint32_t arrays = std::min<std::uint32_t>(hvcC.arrayCount, QT_MAX_HEVC_ARRAYS);
    for (std::uint32_t a = 0; a < arrays; ++a) {
        // The low six bits; the high two are array_completeness and a reserved bit.
        const std::uint32_t type = hvcC.nalType[a] & 0x3F;
        const std::uint32_t units = std::min<std::uint32_t>(hvcC.nalCount[a], QT_MAX_HEVC_UNITS);
        for (std::uint32_t u = 0; u < units; ++u) {
            const std::span<const std::uint8_t> bytes = slotBytes(hvcC.nalUnit[a][u], hvcC.nalLength[a][u]);
            sets.push_back({type, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
        }
    }
    return sets;
}
