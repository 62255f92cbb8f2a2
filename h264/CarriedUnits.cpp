#include "h264/CarriedUnits.h"

#include "h264/NalDecoder.h"

#include <algorithm>

namespace carried_units {

namespace {
// The prefix unit's header byte and its three extension bytes come first;
// its own payload, if any, is a byte or two.
constexpr std::size_t kPrefixHeaderBytes = 4;
constexpr std::size_t kLatestStartCode = 8;
}

StartCode nextStartCode(std::span<const std::uint8_t> nal, std::size_t from)
{
    for (std::size_t i = from; i + 2 < nal.size(); ++i) {
        if (nal[i] != 0 || nal[i + 1] != 0) continue;
        if (nal[i + 2] == 1) return {i > from && nal[i - 1] == 0 ? i - 1 : i, i + 3};
    }
    return {nal.size(), nal.size()};
}

bool plausiblePrefix(std::span<const std::uint8_t> nal, std::uint32_t length)
{
    // A prefix of its own: the header, three extension bytes and at most the
    // base layer's reference marking.
    constexpr std::uint32_t kLongestOwnPrefix = 16;
    if (nal.size() < kPrefixHeaderBytes || nalUnitType(nal[0]) != prefixUnitType) return false;
    const bool svc = (nal[1] & 0x80) != 0;
    // SVC: a base layer's prefix has dependency_id and quality_id 0, and
    // reserved_three_2bits 3; MVC: reserved_one_bit 1.
    const bool extensionFits = svc ? (nal[2] & 0x7F) == 0 && (nal[3] & 0x03) == 0x03 : (nal[3] & 0x01) == 0x01;
    if (!extensionFits) return false;
    if (length <= kLongestOwnPrefix) return true;
    const std::size_t first = firstUnitAt(nal);
    if (first == 0) return false;
    const std::int32_t type = nalUnitType(nal[first]);
    return (nal[first] & 0x80) == 0 && type >= 1 && type <= 13;
}

std::size_t firstUnitAt(std::span<const std::uint8_t> nal)
{
    if (nal.size() <= kPrefixHeaderBytes || nalUnitType(nal[0]) != prefixUnitType) return 0;
    const StartCode code = nextStartCode(nal.first(std::min(nal.size(), kLatestStartCode + 3)), kPrefixHeaderBytes);
    return code.nextUnit < nal.size() && code.unitEnd <= kLatestStartCode ? code.nextUnit : 0;
}

} // namespace carried_units
