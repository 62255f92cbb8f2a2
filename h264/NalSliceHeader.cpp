#include "h264/NalDecoder.h"

#include "core/bit_reader.h"

namespace {
// Enough for every order-count field even with an emulation-prevention byte
// after every second byte: six Exp-Golomb codes of at most 63 bits and two
// fields of at most 16 bits. The rest of the header is checked as far as
// the bytes go.
constexpr std::int32_t kSliceHeaderBytes = 128;
constexpr std::uint32_t kSliceTypeCount = 11;
}

bool NalDecoder::readSliceHeader(const std::uint8_t* nal, std::uint32_t length, SliceHeaderInfo& out,
    bool checking) const
{
    std::uint8_t header[kSliceHeaderBytes];
    const std::uint32_t payload = length > 1 ? length - 1 : 0;
    const std::int32_t count = payload < kSliceHeaderBytes ? static_cast<std::int32_t>(payload) : kSliceHeaderBytes;
    const std::int32_t written = removeEmulationPrevention(header, nal + 1, count);
    BitReader reader(header, static_cast<std::uint32_t>(written) * 8);

    out.first_mb_in_slice = reader.readUE();
    out.slice_type = reader.readUE();
    if (checking && out.slice_type >= kSliceTypeCount) return false;
    out.pic_parameter_set_id = reader.readUE();
    if (separate_colour_plane_flag) reader.readBits(2); // colour_plane_id
    out.frame_num = reader.readBits(log2_max_frame_num_minus4 + 4);
    if (checking && out.frame_num > maxFrameNum()) return false;

    out.field_pic_flag = 0;
    out.bottom_field_flag = 0;
    out.delta_pic_order_cnt[0] = 0;
    out.delta_pic_order_cnt[1] = 0;
    if (frame_mbs_only_flag == 0) {
        out.field_pic_flag = static_cast<std::uint8_t>(reader.readBits(1));
        if (out.field_pic_flag) out.bottom_field_flag = static_cast<std::uint8_t>(reader.readBits(1));
    }
    if (out.nal_unit_type == 5) out.idr_pic_id = reader.readUE();
    const bool bottomDeltas = bottom_field_pic_order_in_frame_present_flag && !out.field_pic_flag;
    if (pic_order_cnt_type == 0) {
        out.pic_order_cnt_lsb = reader.readBits(log2_max_pic_order_cnt_lsb_minus4 + 4);
        if (bottomDeltas) out.delta_pic_order_cnt_bottom = reader.readSE();
    } else if (pic_order_cnt_type == 1) {
        if (!delta_pic_order_always_zero_flag) out.delta_pic_order_cnt[0] = reader.readSE();
        if (bottomDeltas) out.delta_pic_order_cnt[1] = reader.readSE();
    }
    if (!reader.ok()) return false;
    // The rest is checked against the picture parameter set it names, for
    // the slice layer without partitions.
    const bool tailKnown = ppsTailKnown && out.pic_parameter_set_id == pic_parameter_set_id
        && (out.nal_unit_type == 1 || out.nal_unit_type == 5);
    if (!checking || !tailKnown) return true;
    // Callers often hold only a unit's first bytes: a header that runs past
    // them is not refused for that.
    return sliceHeaderTailFits(reader, out) || !reader.ok();
}

bool NalDecoder::checkSliceHeader(const std::uint8_t* nal, std::uint32_t length, SliceHeaderInfo* out) const
{
    if (length == 0 || (nal[0] & 0x80) != 0) return false;
    out->nal_ref_idc = static_cast<std::uint8_t>((nal[0] >> 5) & 0x03);
    out->nal_unit_type = static_cast<std::uint8_t>(nalUnitType(nal[0]));
    if (out->nal_unit_type < 1 || out->nal_unit_type > 5) return false;
    return readSliceHeader(nal, length, *out, true);
}
