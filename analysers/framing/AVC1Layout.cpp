#include "analysers/framing/AVC1Layout.h"

#include "core/byte_blocks.h"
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

namespace avc1 {

std::uint32_t firstPlausibleUnit(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t available,
    std::uint32_t sliceLengthLimit)
{
    if (available < unitProbeBytes) return count;
    const std::uint32_t end = std::min(count, available - unitProbeBytes + 1);
    // Every plausible length is below lengthBound, so its first byte is zero
    // and its second at most maxSecond; its header byte is 1 to 127: 32
    // positions at a time are ruled out by that alone.
    const std::uint32_t lengthBound = std::max(std::min(sliceLengthLimit, absoluteSliceLengthLimit), kMaxOtherLength);
    static_assert(absoluteSliceLengthLimit <= 1u << 24, "a plausible length's second byte fits a byte");
    const auto maxSecond = static_cast<std::uint8_t>((lengthBound - 1) >> 16);
    using namespace byte_blocks;
    const auto mayOpen = [&](const std::uint8_t* p) {
        return (load(p) == 0) & (load(p + 1) <= maxSecond) & ((load(p + 4) - 1) < 127);
    };
    const auto plausibleAt = [&](std::uint32_t i) {
        return bytes[i] == 0 && isPlausibleNal(bytes[i + 4], readBE32(bytes + i), sliceLengthLimit);
    };
    std::uint32_t i = 0;
    for (; i + 2 * width <= end; i += 2 * width) {
        // A block without a zero byte is passed over on that test alone.
        if (!any((load(bytes + i) == 0) | (load(bytes + i + width) == 0))) continue;
        if (!any(mayOpen(bytes + i) | mayOpen(bytes + i + width))) continue;
        for (std::uint32_t k = i; k < i + 2 * width; ++k)
            if (plausibleAt(k)) return k;
    }
    for (; i < end; ++i)
        if (plausibleAt(i)) return i;
    return count;
}

} // namespace avc1
