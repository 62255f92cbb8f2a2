#include "movie/AvcLengthFieldFit.h"

#include "movie/SampleTableWalk.h"
#include "qt/records.h"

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
    const StreamReads bytes = file.bytes();
    visitFirstSamples(track, file.readLimit, kSamplesRead, [&](std::uint64_t, std::uint64_t offset, std::uint64_t size) {
        if (size == 0) return;
        ++fit.read;
        if (unitsFill(bytes, offset, size, lengthSize)) ++fit.tiled;
    });
    return fit;
}
