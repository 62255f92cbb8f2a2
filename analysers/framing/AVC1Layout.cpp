#include "analysers/framing/AVC1Layout.h"

#include "h264/NalDecoder.h"

namespace {
// The slices of a picture cut into several can be tiny: a header byte and
// two more hold the shortest slice header and data.
constexpr std::uint32_t kMinSliceLength = 3;
constexpr std::uint32_t kMaxOtherLength = 800;
// Every plausible length is below 2^24, so its first byte is zero.
static_assert(avc1::absoluteSliceLengthLimit <= (1u << 24) && kMaxOtherLength < (1u << 24));
}

bool isPlausibleNal(std::uint8_t header, std::uint32_t length, std::uint32_t sliceLengthLimit)
{
    if (header & 0x80) return false;
    const std::int32_t type = nalUnitType(header);
    if (type == 1 || type == 5)
        return length >= kMinSliceLength && length < std::min(sliceLengthLimit, avc1::absoluteSliceLengthLimit);
    if ((type >= 2 && type <= 4) || (type >= 6 && type <= 13) || type == 19) return length < kMaxOtherLength;
    return false;
}
