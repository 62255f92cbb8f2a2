/*
 * Walks the length-prefixed units of H.264 samples and gathers which slice and unit types they
 * hold. One decoder, given the configuration's parameter sets first, is kept across samples, so
 * its order counts build on the samples before. Each sample adds to the tallies and, when it held
 * a slice, leaves one picture with its order count and composition offset. The order count step is
 * worked out from these pictures when the shape is asked for, so samples must be added in decoding
 * order.
 */
#include "h264/SampleSlices.h"

#include "core/byte_helpers.h"
#include "core/order_counts.h"
#include "h264/CarriedUnits.h"
#include "qt/records.h"

#include <algorithm>
#include <cstdlib>

namespace {
// A slice header lies in the first bytes of its unit, a parameter set in
// fewer than these.
constexpr std::uint32_t kHeadBytes = 4 + 2048;

bool isSlice(std::int32_t type)
{
    // Type 5 is a slice of an IDR picture, type 1 one of any other picture.
    return type == 1 || type == 5;
}
}

void loadAvcParameterSets(NalDecoder& decoder, const QTAvcConfig& avcC)
{
    // The sequence set goes first, as a picture set refers to one.
    for (std::span<const std::uint8_t> set :
        {slotBytes(avcC.sps[0], avcC.spsLength[0]), slotBytes(avcC.pps[0], avcC.ppsLength[0])})
        decoder.decode(set.data(), static_cast<std::uint32_t>(set.size()));
}

SampleSlices::SampleSlices(const QTAvcConfig& avcC)
    : m_head(kHeadBytes)
{
    loadAvcParameterSets(m_decoder, avcC);
}

void SampleSlices::add(const StreamReads& file, std::uint64_t offset, std::uint64_t size, std::int32_t compositionOffset)
{
    std::uint64_t slices = 0;
    std::uint64_t units = 0;
    std::uint64_t pos = 0;
    bool idr = false;
    bool sliceRead = false;
    const auto note = [&](std::span<const std::uint8_t> nal) {
        const std::int32_t type = nalUnitType(nal[0]);
        m_shape.unitTypes |= 1u << type;
        if (!isSlice(type)) return;
        ++slices;
        idr = idr || type == 5;
        SliceHeaderInfo slice;
        // A slice whose header fails the check is still counted, but adds no slice type.
        if (m_decoder.checkSliceHeader(nal.data(), static_cast<std::uint32_t>(nal.size()), &slice))
            m_shape.sliceTypes = static_cast<std::uint16_t>(m_shape.sliceTypes | 1u << slice.slice_type);
    };
    // Five bytes are the length field and one byte of unit. pos never passes size, so the
    // subtraction cannot wrap.
    for (; units < maxUnits && size - pos >= 5; ++units) {
        const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - pos, kHeadBytes));
        const std::uint32_t read = file.read(m_head.data(), offset + pos, wanted);
        if (read < 5) break;
        const std::uint32_t length = readBE32(m_head.data());
        if (length == 0 || length > size - pos - 4) break;
        // Of a 5000-byte unit this holds the first 2048 bytes, of a 10-byte one just its 10,
        // though more were read.
        const std::span<const std::uint8_t> nal(m_head.data() + 4, std::min(length, read - 4));
        note(nal);
        carried_units::forEach(nal, [&](std::span<const std::uint8_t> unit) {
            if (!unit.empty()) note(unit);
        });
        // Every unit goes through the decoder: the sets it holds and the
        // order counts of its slices.
        m_decoder.decode(nal.data(), static_cast<std::uint32_t>(nal.size()));
        sliceRead = sliceRead || (m_decoder.nal_unit_type >= 1 && m_decoder.nal_unit_type <= 5);
        // Steps by the stated length, not by the bytes read.
        pos += 4 + static_cast<std::uint64_t>(length);
    }
    ++m_shape.samples;
    if (slices == 1) ++m_shape.samplesOfOneSlice;
    if (units < SliceShape::unitsOfARun) ++m_shape.samplesOfFewUnits;
    // A restart opens a new group in confirmedStep.
    if (sliceRead) m_pictures.push_back({m_decoder.PicOrderCnt, idr || m_decoder.PicOrderCnt == 0, compositionOffset});
}

SliceShape SampleSlices::shape(std::int64_t frameDuration) const
{
    SliceShape shape = m_shape;
    shape.orderCountStep = confirmedStep(frameDuration);
    return shape;
}

std::int64_t SampleSlices::confirmedStep(std::int64_t frameDuration) const
{
    if (frameDuration <= 0) return 0;
    // The groups of pictures between restarts of the order counts.
    std::vector<std::vector<Picture>> groups;
    for (const Picture& picture : m_pictures) {
        // The first picture opens a group even when it restarts nothing.
        if (groups.empty() || picture.restarts) groups.emplace_back();
        groups.back().push_back(picture);
    }
    std::int64_t step = 0;
    for (const auto& group : groups) {
        std::vector<std::int64_t> counts;
        for (const Picture& picture : group) counts.push_back(picture.orderCount);
        const std::int64_t own = order_counts::stepOf(counts);
        // The smallest step of the groups serves them all: of 4 and 2, 2 is kept.
        if (own > 0 && (step == 0 || own < step)) step = own;
    }
    if (step == 0) return 0;
    // Timed by that step, each group's pictures are shown as the movie's own
    // offsets show them, up to one shift of the group.
    for (const auto& group : groups) {
        std::vector<std::int64_t> counts;
        for (const Picture& picture : group) counts.push_back(picture.orderCount);
        const std::vector<std::int64_t> frames = order_counts::framesShownLater(counts, step);
        // The first picture sets the group's shift: at duration 1000, offset 2000 and frame 1 give
        // 1000. A picture of frame 3 is then due at 4000; 4400 passes, while 4600 is over half a
        // frame off and refuses the step.
        const std::int64_t shift = group.front().compositionOffset - frames.front() * frameDuration;
        for (std::size_t i = 0; i < group.size(); ++i)
            if (std::llabs(group[i].compositionOffset - frames[i] * frameDuration - shift) * 2 > frameDuration)
                return 0;
    }
    return step;
}
