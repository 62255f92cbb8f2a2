#include "h264/SampleSlices.h"

#include "core/byte_helpers.h"
#include "qt/records.h"

#include <algorithm>

namespace {
// A slice header lies in the first bytes of its unit, a parameter set in
// fewer than these.
constexpr std::uint32_t kHeadBytes = 4 + 2048;
constexpr std::int32_t kSequenceParameterSet = 7;
constexpr std::int32_t kPictureParameterSet = 8;

bool isSlice(std::int32_t type)
{
    return type == 1 || type == 5;
}
}

void loadAvcParameterSets(NalDecoder& decoder, const QTAvcConfig& avcC)
{
    for (std::span<const std::uint8_t> set :
        {slotBytes(avcC.sps[0], avcC.spsLength[0]), slotBytes(avcC.pps[0], avcC.ppsLength[0])})
        decoder.decode(set.data(), static_cast<std::uint32_t>(set.size()));
}

SampleSlices::SampleSlices(const QTAvcConfig& avcC)
    : m_head(kHeadBytes)
{
    loadAvcParameterSets(m_decoder, avcC);
}

void SampleSlices::add(const StreamReads& file, std::uint64_t offset, std::uint64_t size)
{
    std::uint64_t slices = 0;
    std::uint64_t pos = 0;
    for (std::uint32_t units = 0; units < maxUnits && size - pos >= 5; ++units) {
        const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - pos, kHeadBytes));
        const std::uint32_t read = file.read(m_head.data(), offset + pos, wanted);
        if (read < 5) break;
        const std::uint32_t length = readBE32(m_head.data());
        if (length == 0 || length > size - pos - 4) break;
        const std::uint8_t* nal = m_head.data() + 4;
        const std::uint32_t held = std::min(length, read - 4);
        const std::int32_t type = nalUnitType(nal[0]);
        if (type == kSequenceParameterSet || type == kPictureParameterSet) m_decoder.decode(nal, held);
        SliceHeaderInfo slice;
        if (isSlice(type)) {
            ++slices;
            if (m_decoder.checkSliceHeader(nal, held, &slice)) m_shape.sliceTypes = static_cast<std::uint16_t>(m_shape.sliceTypes | 1u << slice.slice_type);
        }
        pos += 4 + static_cast<std::uint64_t>(length);
    }
    ++m_shape.samples;
    if (slices == 1) ++m_shape.samplesOfOneSlice;
}
