#pragma once
// How 'avc1' runs and the audio between them lie in a recording: the rules
// the H.264 analyser cuts by, shared with the walk-ahead that predicts them.

#include "analysers/framing/AVC1SliceLimits.h"
#include "core/byte_helpers.h"
#include "core/cpu_vectors.h"
#include "h264/SampleSlices.h"

#include <algorithm>
#include <cstdint>
#include <span>

// Whether a NAL unit of this header and length is plausible in a recording,
// where a run of units may begin.
bool isPlausibleNal(std::uint8_t header, std::uint32_t length,
    std::uint32_t sliceLengthLimit = avc1::defaultSliceLengthLimit);
// Whether it is plausible inside a run, after another unit: also the types
// the format reserves or leaves unspecified, which stay in the picture whose
// slices they follow.
bool isPlausibleInRun(std::uint8_t header, std::uint32_t length,
    std::uint32_t sliceLengthLimit = avc1::defaultSliceLengthLimit);
// Whether the unit is of a type only plausible inside a run.
bool followsSlicesOnly(std::uint8_t header);

namespace avc1 {

// Bytes a position's plausibility reads: the length prefix and the header.
constexpr std::uint32_t unitProbeBytes = 5;

// The first of `count` positions at `bytes` where isPlausibleNal holds
// (every position's five bytes within `available`), or `count` when none.
std::uint32_t firstPlausibleUnit(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t available,
    std::uint32_t sliceLengthLimit);
// The same with vectors no wider than `vectors`: every kind answers alike.
std::uint32_t firstPlausibleUnit(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t available,
    std::uint32_t sliceLengthLimit, cpu_vectors::Vectors vectors);

// Bytes read per NAL unit: its prefix and the start of its header.
constexpr std::int64_t headBytes = 128;
constexpr std::uint32_t minHeadBytes = 9;
constexpr std::size_t minUnitsWithoutSingle = SliceShape::unitsOfARun;
// A run stops growing beyond this many bytes.
constexpr std::int64_t maxRunBytes = 0x2000000;
// A gap shorter than this holds no audio worth a sample.
constexpr std::int64_t minGapSpan = 30;
// Leading zeros of an AAC gap are skipped while more than this remains.
constexpr std::int64_t minAacGap = 100;
constexpr std::int64_t zeroScanPiece = 0x10000;

// Whether the unit whose head (length prefix on) lies at `offset` may join a
// run (`inside`: after another unit): plausible (slices shorter than
// `sliceLengthLimit`), not empty and wholly inside the input.
inline bool unitJoinsRun(std::span<const std::uint8_t> head, std::int64_t offset, std::int64_t inputSize,
    std::uint32_t sliceLengthLimit, bool inside = false)
{
    const std::uint32_t length = readBE32(head.data());
    const bool plausible =
        inside ? isPlausibleInRun(head[4], length, sliceLengthLimit) : isPlausibleNal(head[4], length, sliceLengthLimit);
    return plausible && length > 0 && offset + 4 + length <= inputSize;
}

// Steps the start of an AAC gap over its leading zeros while more than
// minAacGap bytes remain, reading a piece at a time through
// `read(offset, count)` (a span of the bytes really read), so a huge gap is
// never read whole. A frame may open with a zero byte (a single channel
// element of tag 0 at a low gain): the last zero stays when
// `opensFrame(offset)` says a frame opens there.
template <typename Read, typename OpensFrame>
void skipGapZeros(Read&& read, std::int64_t& start, std::int64_t& size, OpensFrame&& opensFrame)
{
    bool zeros = true;
    bool skipped = false;
    while (zeros && size > minAacGap) {
        const std::span<const std::uint8_t> piece = read(start, std::min(size, zeroScanPiece));
        if (piece.empty()) return;
        std::size_t i = 0;
        while (i < piece.size() && piece[i] == 0 && size > minAacGap) {
            ++i;
            --size;
        }
        start += static_cast<std::int64_t>(i);
        skipped = skipped || i > 0;
        zeros = i == piece.size();
    }
    if (skipped && !zeros && opensFrame(start - 1)) {
        --start;
        ++size;
    }
}

} // namespace avc1
