/*
 * Loads the reference's first sequence and picture parameter sets into a decoder once, then tests
 * candidate bytes against them, from the cheap length and header checks to a full slice header. If
 * either set is missing or unreadable, m_ready stays false and every candidate is refused.
 */
#include "analysers/framing/AVC1PictureHead.h"

#include "core/bit_reader.h"
#include "qt/records.h"

AVC1PictureHead::AVC1PictureHead(const QTAvcConfig& avcC)
{
    // The set count sits in the low five bits. A picture parameter set needs its header byte and
    // at least one more for the id.
    if ((avcC.spsCount & 0x1F) == 0 || avcC.ppsCount == 0 || avcC.spsLength[0] == 0 || avcC.ppsLength[0] < 2) return;
    const std::span<const std::uint8_t> sps = slotBytes(avcC.sps[0], avcC.spsLength[0]);
    const std::span<const std::uint8_t> pps = slotBytes(avcC.pps[0], avcC.ppsLength[0]);
    if (sps.empty() || pps.size() < 2) return;
    m_decoder.decode(sps.data(), static_cast<std::uint32_t>(sps.size()));
    m_decoder.decode(pps.data(), static_cast<std::uint32_t>(pps.size()));
    // The slices of the recording name the reference's picture parameter set.
    BitReader reader(pps.data() + 1, static_cast<std::uint32_t>(pps.size() - 1) * 8);
    // The id is the first Exp-Golomb value after the header byte: a leading 1 bit gives 0, the
    // bits 010 give 1.
    m_ppsId = reader.readUE();
    m_ready = m_decoder.hasSPS() && reader.ok();
}

bool AVC1PictureHead::opensPicture(std::span<const std::uint8_t> head, std::int64_t offset, std::int64_t inputSize,
    std::uint32_t sliceLengthLimit) const
{
    // The size test comes first because unitJoinsRun() reads the four length bytes and head[4]
    // unchecked.
    if (!m_ready || head.size() < avc1::minHeadBytes || !avc1::unitJoinsRun(head, offset, inputSize, sliceLengthLimit))
        return false;
    // unitJoinsRun() also lets through SEI and parameter sets, which are no picture.
    const std::uint32_t type = nalUnitType(head[4]);
    if (type != 1 && type != 5) return false;
    SliceHeaderInfo slice;
    return m_decoder.checkSliceHeader(head.data() + 4, static_cast<std::uint32_t>(head.size() - 4), &slice)
        && slice.pic_parameter_set_id == m_ppsId && m_decoder.holdsSliceStart(slice.first_mb_in_slice);
}
