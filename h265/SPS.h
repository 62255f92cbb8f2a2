/*
 * Stores one sequence parameter set as coded, so fields keep their minus or log2 form and users
 * must undo it. Counts and present flags sit beside the vectors and structures they govern;
 * nothing here ties them together, so code that changes one must change the other.
 */
#pragma once
// seq_parameter_set_rbsp( ), H.265 7.3.2.2, first edition.

#include "h265/NALUnit.h"
#include "h265/ProfileTierLevel.h"
#include "h265/ScalingListData.h"
#include "h265/ShortTermRefPicSet.h"
#include "h265/VuiParameters.h"

#include <cstdint>
#include <vector>

namespace HEVC {

struct SPS : NALUnit {
    SPS();
    void toDefault();

    std::uint8_t sps_video_parameter_set_id = 0;
    // Sizes the ordering vectors below: 2 means three sub-layers.
    std::uint8_t sps_max_sub_layers_minus1 = 0;
    std::uint8_t sps_temporal_id_nesting_flag = 0;
    ProfileTierLevel profile_tier_level;
    std::uint32_t sps_seq_parameter_set_id = 0;
    // 0 is monochrome, 1 is 4:2:0, 2 is 4:2:2 and 3 is 4:4:4.
    std::uint32_t chroma_format_idc = 0;
    std::uint8_t separate_colour_plane_flag = 0;
    // Coded size, before the conformance window is cut away.
    std::uint32_t pic_width_in_luma_samples = 0;
    std::uint32_t pic_height_in_luma_samples = 0;
    std::uint8_t conformance_window_flag = 0;
    // The four offsets count chroma units, not luma samples: in 4:2:0 a bottom offset of 4 removes
    // 8 rows, turning 1088 into 1080.
    std::uint32_t conf_win_left_offset = 0;
    std::uint32_t conf_win_right_offset = 0;
    std::uint32_t conf_win_top_offset = 0;
    std::uint32_t conf_win_bottom_offset = 0;
    // A value of 2 means 10-bit luma; chroma has its own depth.
    std::uint32_t bit_depth_luma_minus8 = 0;
    std::uint32_t bit_depth_chroma_minus8 = 0;
    // The LSB counter wraps at 1 << (value + 4): 4 gives 256.
    std::uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    std::uint8_t sps_sub_layer_ordering_info_present_flag = 0;
    // sps_max_sub_layers_minus1 + 1 entries, at most 7.
    std::vector<std::uint32_t> sps_max_dec_pic_buffering_minus1;
    // Parallel to the vector above, one entry per sub-layer.
    std::vector<std::uint32_t> sps_max_num_reorder_pics;
    std::vector<std::uint32_t> sps_max_latency_increase_plus1;
    std::uint32_t log2_min_luma_coding_block_size_minus3 = 0;
    // Added to the minimum's log2 size: with a minimum field of 0 (8 samples), 3 gives 64-sample
    // coding tree blocks.
    std::uint32_t log2_diff_max_min_luma_coding_block_size = 0;
    std::uint32_t log2_min_luma_transform_block_size_minus2 = 0;
    std::uint32_t log2_diff_max_min_luma_transform_block_size = 0;
    std::uint32_t max_transform_hierarchy_depth_inter = 0;
    std::uint32_t max_transform_hierarchy_depth_intra = 0;
    std::uint8_t scaling_list_enabled_flag = 0;
    std::uint8_t sps_scaling_list_data_present_flag = 0;
    // Meaningful only when sps_scaling_list_data_present_flag is set.
    ScalingListData scaling_list_data;
    std::uint8_t amp_enabled_flag = 0;
    std::uint8_t sample_adaptive_offset_enabled_flag = 0;
    std::uint8_t pcm_enabled_flag = 0;
    std::uint8_t pcm_sample_bit_depth_luma_minus1 = 0;
    std::uint8_t pcm_sample_bit_depth_chroma_minus1 = 0;
    // Log2 form again: 0 means 8 samples.
    std::uint32_t log2_min_pcm_luma_coding_block_size_minus3 = 0;
    std::uint32_t log2_diff_max_min_pcm_luma_coding_block_size = 0;
    std::uint8_t pcm_loop_filter_disabled_flag = 0;
    std::uint32_t num_short_term_ref_pic_sets = 0;
    // num_short_term_ref_pic_sets entries, at most 64.
    std::vector<ShortTermRefPicSet> short_term_ref_pic_set;
    std::uint8_t long_term_ref_pics_present_flag = 0;
    std::uint32_t num_long_term_ref_pics_sps = 0;
    // num_long_term_ref_pics_sps entries, at most 32.
    std::vector<std::uint32_t> lt_ref_pic_poc_lsb_sps;
    // Parallel to lt_ref_pic_poc_lsb_sps, so both must have the same length.
    std::vector<std::uint8_t> used_by_curr_pic_lt_sps_flag;
    std::uint8_t sps_temporal_mvp_enabled_flag = 0;
    std::uint8_t strong_intra_smoothing_enabled_flag = 0;
    std::uint8_t vui_parameters_present_flag = 0;
    VuiParameters vui_parameters;
    std::uint8_t sps_extension_flag = 0;

private:
    // Tag that selects the constructor without the toDefault call; private, so only members can
    // use it.
    struct Blank {};
    explicit SPS(Blank);
};

// Compares the SPS's own fields except the five PCM parameters; the NALUnit
// base is not compared.
bool operator==(const SPS& a, const SPS& b);

}
