/*
 * Turns the last slice header into PicOrderCnt by one of three methods, chosen by
 * pic_order_cnt_type. decodeNal must first have stored the slice's fields and, at a new picture,
 * let carryOver move the earlier counters into the prev members, which are the base here.
 */
#include "h264/NalDecoder.h"

// Picture order count after ITU-T H.264 clause 8.2.1. The values come from
// the stream, so the arithmetic wraps in unsigned 32 bits, as the counters do.
namespace {
std::int32_t asSigned(std::uint32_t value)
{
    return static_cast<std::int32_t>(value);
}

std::uint32_t asUnsigned(std::int32_t value)
{
    return static_cast<std::uint32_t>(value);
}

struct TopBottom {
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
};
}

void NalDecoder::computePicOrderCnt()
{
    const bool frame = field_pic_flag == 0;
    if (nal_unit_type == 5) {
        prevPicOrderCntMsb = 0;
        prevPicOrderCntLsb = 0;
        FrameNumOffset = 0;
    } else {
        // A smaller frame_num means that the counter wrapped: with a maxFrameNum of 16, going from
        // 15 to 0 raises the offset by 16.
        FrameNumOffset = prevFrameNumOffset + (frame_num < prevFrameNum ? maxFrameNum() : 0);
    }

    TopBottom poc;
    if (pic_order_cnt_type == 0) {
        const std::uint32_t maxLsb = 1u << ((log2_max_pic_order_cnt_lsb_minus4 + 4) & 31);
        std::uint32_t msb = asUnsigned(prevPicOrderCntMsb);
        // A drop of at least half the range counts as a wrap: with maxLsb 16 and msb 0, going from
        // lsb 14 to 2 gives 16 + 2 = 18.
        if (pic_order_cnt_lsb < prevPicOrderCntLsb && prevPicOrderCntLsb - pic_order_cnt_lsb >= maxLsb / 2)
            msb += maxLsb;
        else if (pic_order_cnt_lsb > prevPicOrderCntLsb && pic_order_cnt_lsb - prevPicOrderCntLsb > maxLsb / 2)
            msb -= maxLsb;
        PicOrderCntMsb = asSigned(msb);
        poc.top = msb + pic_order_cnt_lsb;
        poc.bottom = poc.top + (frame ? asUnsigned(delta_pic_order_cnt_bottom) : 0);
    } else if (pic_order_cnt_type == 1) {
        const std::uint32_t cycleLength = num_ref_frames_in_pic_order_cnt_cycle < 256
            ? num_ref_frames_in_pic_order_cnt_cycle : 255;
        // An empty cycle forces 0 here, which also keeps the divisions by cycleLength below from
        // running.
        std::uint32_t absFrameNum = cycleLength != 0 ? FrameNumOffset + frame_num : 0;
        if (nal_ref_idc == 0 && asSigned(absFrameNum) > 0) absFrameNum -= 1;
        std::uint32_t expectedDelta = 0;
        for (std::uint32_t i = 0; i < cycleLength; ++i) expectedDelta += asUnsigned(offset_for_ref_frame[i]);
        std::uint32_t expected = 0;
        if (asSigned(absFrameNum) > 0) {
            // With offsets 2 and 4 and absFrameNum 5, two full cycles give 12 and the first offset
            // makes it 14.
            const std::uint32_t cycle = (absFrameNum - 1) / cycleLength;
            const std::uint32_t inCycle = (absFrameNum - 1) % cycleLength;
            expected = cycle * expectedDelta;
            for (std::uint32_t i = 0; i <= inCycle; ++i) expected += asUnsigned(offset_for_ref_frame[i]);
        }
        if (nal_ref_idc == 0) expected += asUnsigned(offset_for_non_ref_pic);
        poc.top = expected + asUnsigned(delta_pic_order_cnt[0]);
        poc.bottom = poc.top + asUnsigned(offset_for_top_to_bottom_field)
            + (frame ? asUnsigned(delta_pic_order_cnt[1]) : 0);
    } else if (pic_order_cnt_type == 2) {
        std::uint32_t temp = 0;
        // With FrameNumOffset 0 and frame_num 3, a reference picture gets 6 and a non-reference
        // one 5.
        if (nal_unit_type != 5) temp = 2 * (FrameNumOffset + frame_num) - (nal_ref_idc == 0 ? 1 : 0);
        poc.top = poc.bottom = temp;
    }

    // A field takes its own count, a frame the smaller of its two, compared as signed because
    // counts can be negative.
    if (!frame) PicOrderCnt = asSigned(bottom_field_flag ? poc.bottom : poc.top);
    else PicOrderCnt = asSigned(poc.top) < asSigned(poc.bottom) ? asSigned(poc.top) : asSigned(poc.bottom);
}
