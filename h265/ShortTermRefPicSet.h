#pragma once
// st_ref_pic_set( ), H.265 7.3.7: the coded elements only, no derived lists.

#include <cstdint>
#include <vector>

namespace HEVC {

struct ShortTermRefPicSet {
    void toDefault();

    std::uint8_t inter_ref_pic_set_prediction_flag = 0;
    std::uint32_t delta_idx_minus1 = 0;
    std::uint8_t delta_rps_sign = 0;
    std::uint32_t abs_delta_rps_minus1 = 0;
    // NumDeltaPocs[RefRpsIdx] + 1 entries; NumDeltaPocs is at most 15.
    std::vector<std::uint8_t> used_by_curr_pic_flag;
    std::vector<std::uint8_t> use_delta_flag;
    std::uint32_t num_negative_pics = 0;
    std::uint32_t num_positive_pics = 0;
    // num_negative_pics entries, at most sps_max_dec_pic_buffering_minus1 (15).
    std::vector<std::uint32_t> delta_poc_s0_minus1;
    std::vector<std::uint8_t> used_by_curr_pic_s0_flag;
    // num_positive_pics entries, at most sps_max_dec_pic_buffering_minus1 (15).
    std::vector<std::uint32_t> delta_poc_s1_minus1;
    std::vector<std::uint8_t> used_by_curr_pic_s1_flag;

    friend bool operator==(const ShortTermRefPicSet&, const ShortTermRefPicSet&) = default;
};

}
