/*
 * Measures in the reference how far the timecode sample lies before the first picture chunk, and
 * judges the bytes that clipTimecodeSample reads at that distance before the clip's first picture.
 */
#include "movie/TimecodeSample.h"

namespace {

constexpr std::uint64_t kSecondsADay = 86400;
// The timecode entry after its data reference index: reserved, flags, time
// scale, frame duration, frames a second.
constexpr std::size_t kTimescaleAt = 8, kFrameDurationAt = 12, kEntryFields = 18;
constexpr std::uint32_t kFrameNumberBytes = 4;

std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

}  // namespace

std::optional<std::uint64_t> timecodeLead(const QTTrack& timecode, const QTTrack& pictures)
{
    if (timecode.stcoCount == 0 || pictures.stcoCount == 0 || timecode.sampleCount != 1) return std::nullopt;
    const std::uint64_t at = timecode.stco[0], firstPicture = pictures.stco[0];
    // Equal offsets give none too, and the unsigned difference below cannot wrap.
    if (at >= firstPicture) return std::nullopt;
    return firstPicture - at;
}

bool plausibleTimecode(std::span<const std::uint8_t> sample, const QTTrack& timecode, std::uint32_t size)
{
    const std::span<const std::uint8_t> entry(timecode.dataEntry);
    // be32 checks no bounds, so both lengths are settled before it reads.
    if (size != kFrameNumberBytes || sample.size() != size || entry.size() < kEntryFields) return false;
    const std::uint32_t scale = be32(entry, kTimescaleAt), frameDuration = be32(entry, kFrameDurationAt);
    if (scale == 0 || frameDuration == 0) return false;
    // Rounded up: 30000 over 1001 gives 30, so frame numbers below 2592000 pass; 64 bits keep the
    // sum from wrapping.
    const std::uint64_t framesASecond = (std::uint64_t{scale} + frameDuration - 1) / frameDuration;
    return be32(sample, 0) < kSecondsADay * framesASecond;
}
