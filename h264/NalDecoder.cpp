#include "h264/NalDecoder.h"

#include "core/bit_reader.h"
#include "core/logging.h"
#include "h264/CarriedUnits.h"

#include <limits>

namespace {
bool isSlice(std::uint8_t type)
{
    return type >= 1 && type <= 5;
}

// The answer of a non-slice unit that may open an access unit.
std::int32_t opensAfterSlice(const NalDecoder& previous)
{
    return previous.nal_unit_type <= 5 ? 1 : 0;
}
}

std::int32_t nalUnitType(std::uint8_t header)
{
    return header & 0x1F;
}

std::int32_t NalDecoder::error(const std::string& message) const
{
    if (!m_quiet) VANTREL_LOG(Logger::ERROR, "NALDEC : " << message);
    return -1;
}

bool NalDecoder::readsSPS(const std::uint8_t* nal, std::uint32_t length) const
{
    constexpr std::uint32_t kHeaderBits = 8;
    NalDecoder scratch(*this);
    // A look ahead: the unit's own decode says what is wrong with it.
    scratch.m_quiet = true;
    BitReader reader(nal, length * 8);
    reader.readBits(kHeaderBits);
    return scratch.parseSPS(reader) == 1;
}

std::int32_t NalDecoder::decode(const std::uint8_t* nal, std::uint32_t length)
{
    // Lengths beyond 512 MiB cannot be counted in 32 bits; no real unit is that long.
    const std::uint32_t maxBytes = std::numeric_limits<std::uint32_t>::max() / 8;
    if (length > maxBytes) length = maxBytes;
    BitReader reader(nal, length * 8);
    const std::int32_t result = decodeNal(reader);
    // A prefix unit that carries its access unit's units: the picture's
    // slices, with their order counts, are among them.
    if (result >= 0 && nal_unit_type == carried_units::prefixUnitType)
        carried_units::forEach({nal, length}, [&](std::span<const std::uint8_t> unit) {
            BitReader carried(unit.data(), static_cast<std::uint32_t>(unit.size()) * 8);
            decodeNal(carried);
        });
    return result;
}

std::int32_t NalDecoder::decodeNal(BitReader& reader)
{
    if (reader.readBits(1) != 0) return error("first bit not zero!");
    const NalDecoder previous = *this;
    nal_ref_idc = static_cast<std::uint8_t>(reader.readBits(2));
    nal_unit_type = static_cast<std::uint8_t>(reader.readBits(5));

    std::int32_t result = 0;
    switch (nal_unit_type) {
    case 1: case 2: case 3: case 4: case 5: {
        SliceHeaderInfo slice;
        slice.nal_ref_idc = nal_ref_idc;
        slice.nal_unit_type = nal_unit_type;
        slice.idr_pic_id = idr_pic_id;
        slice.pic_order_cnt_lsb = pic_order_cnt_lsb;
        slice.delta_pic_order_cnt_bottom = delta_pic_order_cnt_bottom;
        const std::uint64_t bytes = reader.sizeInBits() / 8;
        readSliceHeader(reader.data(), static_cast<std::uint32_t>(bytes), slice, false);
        frame_num = slice.frame_num;
        field_pic_flag = slice.field_pic_flag;
        bottom_field_flag = slice.bottom_field_flag;
        idr_pic_id = slice.idr_pic_id;
        pic_order_cnt_lsb = slice.pic_order_cnt_lsb;
        delta_pic_order_cnt_bottom = slice.delta_pic_order_cnt_bottom;
        delta_pic_order_cnt[0] = slice.delta_pic_order_cnt[0];
        delta_pic_order_cnt[1] = slice.delta_pic_order_cnt[1];
        result = isNewPicture(previous) ? 1 : 0;
        break;
    }
    case 6: case 13:
        result = opensAfterSlice(previous);
        break;
    case 7:
        parseSPS(reader);
        result = opensAfterSlice(previous);
        break;
    case 8:
        parsePPS(reader);
        result = opensAfterSlice(previous);
        break;
    case 9: case 10: case 11:
        result = 1;
        break;
    case 14: case 15: case 16: case 17: case 18:
        // A prefix unit, and the sets of the extensions, come before the
        // slices of their access unit, as an SEI does.
        result = opensAfterSlice(previous);
        break;
    default: {
        const std::uint8_t type = nal_unit_type;
        // Filler data, extension slices and the types the format reserves or
        // leaves open sit inside an access unit: such a unit must not hide
        // the slice before it from the next one. It is part of the picture,
        // no error of the recording.
        *this = previous;
        if (!m_quiet) VANTREL_LOG(Logger::DEBUG, "NALDEC : Unsupported NAL-type - " << static_cast<int>(type) << "!");
        return -1;
    }
    }

    if (result == 1) carryOver(previous);
    if (isSlice(nal_unit_type)) computePicOrderCnt();
    return result;
}

bool NalDecoder::isNewPicture(const NalDecoder& previous) const
{
    if (!isSlice(previous.nal_unit_type)) return false;
    if (frame_num != previous.frame_num) return true;
    if (field_pic_flag != previous.field_pic_flag) return true;
    if (nal_ref_idc != previous.nal_ref_idc && (nal_ref_idc == 0 || previous.nal_ref_idc == 0)) return true;
    if (pic_order_cnt_type == 0
        && (pic_order_cnt_lsb != previous.pic_order_cnt_lsb
            || delta_pic_order_cnt_bottom != previous.delta_pic_order_cnt_bottom))
        return true;
    if (pic_order_cnt_type == 1
        && (delta_pic_order_cnt[0] != previous.delta_pic_order_cnt[0]
            || delta_pic_order_cnt[1] != previous.delta_pic_order_cnt[1]))
        return true;
    return nal_unit_type == 5 && previous.nal_unit_type == 5 && idr_pic_id != previous.idr_pic_id;
}

void NalDecoder::carryOver(const NalDecoder& previous)
{
    prevFrameNumOffset = previous.FrameNumOffset;
    if (!(previous.pic_order_cnt_type == 2 && previous.nal_ref_idc == 0)) prevFrameNum = previous.frame_num;
    if (previous.nal_ref_idc != 0) {
        prevPicOrderCntLsb = previous.pic_order_cnt_lsb;
        prevPicOrderCntMsb = previous.PicOrderCntMsb;
    }
}
