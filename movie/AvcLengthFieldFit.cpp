#include "movie/AvcLengthFieldFit.h"

#include "movie/SampleTableWalk.h"
#include "qt/records.h"
#include "qt/sample_queries.h"

#include <algorithm>
#include <array>

namespace {

// Enough pictures for every kind of a group of pictures.
constexpr std::uint64_t kSamplesRead = 16;
constexpr std::uint32_t kUnitsPerSample = 256;

// Whether the units behind fields of lengthSize bytes fill [offset, offset + size) exactly.
bool unitsFill(const StreamReads& bytes, std::uint64_t offset, std::uint64_t size, std::uint32_t lengthSize)
{
    std::array<std::uint8_t, 5> head{};
    std::uint64_t pos = 0;
    for (std::uint32_t units = 0; units < kUnitsPerSample && pos < size; ++units) {
        if (size - pos <= lengthSize) return false;
        if (bytes.read(head.data(), offset + pos, lengthSize + 1) != lengthSize + 1) return false;
        std::uint64_t length = 0;
        for (std::uint32_t i = 0; i < lengthSize; ++i) length = length << 8 | head[i];
        // A unit holds its header byte, whose first bit is zero.
        if (length == 0 || length > size - pos - lengthSize || (head[lengthSize] & 0x80) != 0) return false;
        pos += lengthSize + length;
    }
    return pos == size;
}

}  // namespace

LengthFieldFit avcLengthFieldFit(QTFile& file, const QTTrack& track, std::uint32_t lengthSize)
{
    LengthFieldFit fit;
    if (lengthSize == 0 || lengthSize > 4) return fit;
    const std::uint64_t fileSize = file.readLimit;
    const std::uint64_t samples =
        track.fixedSampleSize != 0 ? track.sampleCount : std::min<std::uint64_t>(track.sampleCount, track.stszCount);
    const StreamReads bytes = file.bytes();
    SampleOffsetWalk offsets(&track);
    for (std::uint64_t sample = 1; sample <= std::min(samples, kSamplesRead); ++sample) {
        const std::uint64_t offset = offsets.offsetOf(sample);
        const std::uint64_t size = QTGetSampleSize(&track, static_cast<std::uint32_t>(sample));
        if (offset == 0 || offset > fileSize || size > fileSize - offset) break;
        if (size == 0) continue;
        ++fit.read;
        if (unitsFill(bytes, offset, size, lengthSize)) ++fit.tiled;
    }
    return fit;
}
