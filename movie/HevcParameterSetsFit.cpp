/*
 * Tests a track's hvcC sets against its own pictures: hevcSliceFit loads the sets into a reader,
 * walks the length-prefixed units of the first samples and hands the slice segments among them to
 * sliceFits. That parses the slice header and looks at the bits right behind it. The counts tell
 * how many headers gave a verdict and how many of those agreed with the sets.
 */
#include "movie/HevcParameterSetsFit.h"

#include "h265/BitstreamReader.h"
#include "h265/HevcReader.h"
#include "h265/HevcSliceHelpers.h"
#include "movie/HevcParameterSets.h"
#include "movie/SampleTableWalk.h"
#include "qt/records.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

namespace {

// Enough pictures for every slice type of a group of pictures; a slice
// header lies in the first bytes of its unit.
constexpr std::uint64_t kSamplesRead = 16;
constexpr std::uint32_t kUnitsPerSample = 64;
constexpr std::uint32_t kHeadBytes = 4096;
constexpr std::uint32_t kUnitHeader = 2;

bool isSliceSegment(std::uint32_t type)
{
    // H.265 gives 0 to 9 and 16 to 21 to coded slice segments; 10 to 15 and 22 to 31 are reserved,
    // and from 32 on come parameter sets and other units without picture data.
    return type <= 9 || (type >= 16 && type <= 21);
}

// Whether the header ends in byte_alignment( ): a one bit, then zeros up to
// the byte's end; empty when the bytes held end before the header does.
std::optional<bool> sliceFits(const HevcReader& sets, const std::uint8_t* unit, std::uint32_t held, bool whole)
{
    const std::uint32_t type = unit[0] >> 1 & 0x3F;
    HEVC::Slice slice(type);
    slice.nal_unit_type = type;
    BitstreamReader reader(unit + kUnitHeader, held - kUnitHeader);
    FirstViolation checks;
    try {
        HevcReader::parseSliceHeader(slice, reader, sets.m_ppsMap, sets.m_spsMap, checks);
    } catch (const std::exception&) {
        // With part of the unit held, the parser may just have run out of bytes, so that says
        // nothing against the sets.
        if (!whole) return std::nullopt;
        return false;
    }
    if (checks.failed) return false;
    const HEVC::SPS* sps = HEVC::findSliceSps(sets.m_ppsMap, sets.m_spsMap, slice);
    const auto geometry = sps ? HEVC::pictureGeometry(*sps) : std::nullopt;
    // A later segment's address counts coding tree blocks, so it must lie below the picture's
    // number of them.
    if (!geometry || (!slice.first_slice_segment_in_pic_flag && slice.slice_segment_address >= geometry->PicSizeInCtbsY))
        return false;
    const std::uint64_t left = reader.bitsAvailable();
    if (left == 0) return false;
    // On a byte boundary the alignment takes a whole byte, 1000 0000; with 21 bits left it takes
    // 5, which must read 10000.
    const std::uint64_t toByte = left % 8 == 0 ? 8 : left % 8;
    return reader.showBits(toByte) == 1u << (toByte - 1);
}

}  // namespace

SliceFit hevcSliceFit(QTFile& file, const QTTrack& track, std::uint32_t lengthSize)
{
    HevcReader sets;
    for (const HevcParameterSet& set : hevcParameterSets(track.hvcC))
        sets.processNALUnit(set.bytes.data(), set.bytes.size(), set.type, false);
    const StreamReads bytes = file.bytes();
    std::vector<std::uint8_t> head(lengthSize + kHeadBytes);
    SliceFit fit;
    visitFirstSamples(track, file.readLimit, kSamplesRead, [&](std::uint64_t, std::uint64_t offset, std::uint64_t size) {
        std::uint64_t pos = 0;
        // The subtraction cannot wrap, since a length that passes the check below keeps pos at or
        // under size.
        for (std::uint32_t units = 0; units < kUnitsPerSample && size - pos > lengthSize + kUnitHeader; ++units) {
            const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - pos, head.size()));
            const std::uint32_t got = bytes.read(head.data(), offset + pos, wanted);
            // At least three bytes of the unit are held from here on, which sliceFits needs to
            // read unit[0] and step over the two header bytes.
            if (got <= lengthSize + kUnitHeader) break;
            std::uint64_t length = 0;
            for (std::uint32_t i = 0; i < lengthSize; ++i) length = length << 8 | head[i];
            if (length <= kUnitHeader || length > size - pos - lengthSize) break;
            const std::uint8_t* unit = head.data() + lengthSize;
            const auto held = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, got - lengthSize));
            if (isSliceSegment(unit[0] >> 1 & 0x3F)) {
                // An undecided header counts in neither number.
                if (const std::optional<bool> fits = sliceFits(sets, unit, held, held == length)) {
                    ++fit.read;
                    if (*fits) ++fit.fitting;
                }
            }
            pos += lengthSize + length;
        }
    });
    return fit;
}
