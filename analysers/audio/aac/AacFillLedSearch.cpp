#include "analysers/audio/aac/AacFillLedSearch.h"

#include "analysers/audio/aac/AacSyntaxValues.h"
#include "core/byte_blocks.h"

#include <algorithm>

namespace {
// id_syn_ele in a byte's top three bits. A data element's count ends byte
// aligned, so a frame of chance that opens with one may end its payload
// where a frame of the recording starts and decode as that frame; a fill
// element's never does.
constexpr std::uint8_t kIdMask = 0xE0;
constexpr std::uint8_t kFillValue = aac_syntax::fil << 5;
}

bool opensWithFillId(std::uint8_t byte)
{
    return (byte & kIdMask) == kFillValue;
}

std::size_t firstFillLed(const AacFrameHead& rules, const std::uint8_t* bytes, std::size_t from,
    std::size_t count, std::size_t available)
{
    return byte_blocks::firstMaskedAccepted(bytes, from, count, kFillValue, kIdMask, [&](std::size_t i) {
        return rules.opensWithFillOrData({bytes + i, std::min<std::size_t>(available - i, AacFrameHead::usefulBytes)});
    });
}
