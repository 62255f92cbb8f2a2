#pragma once
// slice_segment_header( ), H.265 7.3.6.1, first edition. The slice data is
// not represented.

#include "h265/NALUnit.h"
#include "h265/PredWeightTable.h"
#include "h265/RefPicListModification.h"
#include "h265/ShortTermRefPicSet.h"

#include <cstdint>
#include <vector>

namespace HEVC {

struct Slice : NALUnit {
    explicit Slice(std::uint32_t type);
    // pic_output_flag and collocated_from_l0_flag 1, the values H.265 infers.
    void toDefault();

    std::uint8_t first_slice_segment_in_pic_flag = 0;
    std::uint8_t no_output_of_prior_pics_flag = 0;
    std::uint32_t slice_pic_parameter_set_id = 0;
    std::uint8_t dependent_slice_segment_flag = 0;
    std::uint32_t slice_segment_address = 0;
    // num_extra_slice_header_bits entries, at most 7.
    std::vector<std::uint32_t> slice_reserved_flag;
    std::uint32_t slice_type = 0;
    std::uint8_t pic_output_flag = 0;
    std::uint8_t colour_plane_id = 0;
    std::uint32_t slice_pic_order_cnt_lsb = 0;
    // Not coded: the sample finding stores the PicOrderCntMsb it derives here.
    std::int32_t PicOrderCntMsb = 0;
    std::uint8_t short_term_ref_pic_set_sps_flag = 0;
    ShortTermRefPicSet short_term_ref_pic_set;
    std::uint8_t short_term_ref_pic_set_idx = 0;
    std::uint32_t num_long_term_sps = 0;
    std::uint32_t num_long_term_pics = 0;
    // num_long_term_sps (at most num_long_term_ref_pics_sps, 32) +
    // num_long_term_pics entries; H.265 keeps all reference pictures within
    // the DPB (sps_max_dec_pic_buffering_minus1, at most 15).
    std::vector<std::uint32_t> lt_idx_sps;
    std::vector<std::uint32_t> poc_lsb_lt;
    std::vector<std::uint8_t> used_by_curr_pic_lt_flag;
    std::vector<std::uint8_t> delta_poc_msb_present_flag;
    std::vector<std::uint32_t> delta_poc_msb_cycle_lt;
    std::uint8_t slice_temporal_mvp_enabled_flag = 0;
    std::uint8_t slice_sao_luma_flag = 0;
    std::uint8_t slice_sao_chroma_flag = 0;
    std::uint8_t num_ref_idx_active_override_flag = 0;
    std::uint32_t num_ref_idx_l0_active_minus1 = 0;
    std::uint32_t num_ref_idx_l1_active_minus1 = 0;
    RefPicListModification ref_pic_lists_modification;
    std::uint8_t mvd_l1_zero_flag = 0;
    std::uint8_t cabac_init_flag = 0;
    std::uint8_t collocated_from_l0_flag = 0;
    std::uint32_t collocated_ref_idx = 0;
    PredWeightTable pred_weight_table;
    std::uint32_t five_minus_max_num_merge_cand = 0;
    std::int32_t slice_qp_delta = 0;
    std::int32_t slice_cb_qp_offset = 0;
    std::int32_t slice_cr_qp_offset = 0;
    std::uint8_t deblocking_filter_override_flag = 0;
    std::uint8_t slice_deblocking_filter_disabled_flag = 0;
    std::int32_t slice_beta_offset_div2 = 0;
    std::int32_t slice_tc_offset_div2 = 0;
    std::uint32_t slice_loop_filter_across_slices_enabled_flag = 0;
    std::uint32_t num_entry_point_offsets = 0;
    std::uint32_t offset_len_minus1 = 0;
    // num_entry_point_offsets entries, at most the PPS's bound (picture height
    // in CTBs and tile count, H.265 7.4.7.1).
    std::vector<std::uint32_t> entry_point_offset_minus1;
    std::uint32_t slice_segment_header_extension_length = 0;
    // slice_segment_header_extension_length entries, at most 256.
    std::vector<std::uint8_t> slice_segment_header_extension_data_byte;
};

}
