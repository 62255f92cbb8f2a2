/*
 * Holds the syntax elements of the H.265 video usability information as plain values, with flags
 * beside the groups they announce. Construction zeroes the numeric fields, while toDefault() also
 * puts in the non-zero inferred values, so code that needs those has to call it before it fills in
 * what a stream carries.
 */
#pragma once
// vui_parameters( ), H.265 E.2.1.

#include "h265/HrdParameters.h"

#include <cstdint>

namespace HEVC {

struct VuiParameters {
    // Non-zero defaults are the values H.265 infers when absent (E.3.1).
    void toDefault();

    std::uint8_t aspect_ratio_info_present_flag = 0;
    std::uint8_t aspect_ratio_idc = 0;
    // In use when aspect_ratio_idc is 255, the code for an explicitly written ratio; other codes
    // don't need the pair.
    std::uint16_t sar_width = 0;
    std::uint16_t sar_height = 0;
    std::uint8_t overscan_info_present_flag = 0;
    std::uint8_t overscan_appropriate_flag = 0;
    std::uint8_t video_signal_type_present_flag = 0;
    // 0 is a code of its own here, not a mark for absent; toDefault() sets 5.
    std::uint8_t video_format = 0;
    std::uint8_t video_full_range_flag = 0;
    std::uint8_t colour_description_present_flag = 0;
    std::uint8_t colour_primaries = 0;
    std::uint8_t transfer_characteristics = 0;
    std::uint8_t matrix_coeffs = 0;
    std::uint8_t chroma_loc_info_present_flag = 0;
    std::uint32_t chroma_sample_loc_type_top_field = 0;
    std::uint32_t chroma_sample_loc_type_bottom_field = 0;
    std::uint8_t neutral_chroma_indication_flag = 0;
    std::uint8_t field_seq_flag = 0;
    std::uint8_t frame_field_info_present_flag = 0;
    std::uint8_t default_display_window_flag = 0;
    std::uint32_t def_disp_win_left_offset = 0;
    std::uint32_t def_disp_win_right_offset = 0;
    std::uint32_t def_disp_win_top_offset = 0;
    std::uint32_t def_disp_win_bottom_offset = 0;
    std::uint8_t vui_timing_info_present_flag = 0;
    std::uint32_t vui_num_units_in_tick = 0;
    std::uint32_t vui_time_scale = 0;
    std::uint8_t vui_poc_proportional_to_timing_flag = 0;
    // Stored one lower than its meaning: 0 stands for one tick.
    std::uint32_t vui_num_ticks_poc_diff_one_minus1 = 0;
    std::uint8_t vui_hrd_parameters_present_flag = 0;
    HrdParameters hrd_parameters;
    std::uint8_t bitstream_restriction_flag = 0;
    std::uint8_t tiles_fixed_structure_flag = 0;
    std::uint8_t motion_vectors_over_pic_boundaries_flag = 0;
    std::uint8_t restricted_ref_pic_lists_flag = 0;
    std::uint32_t min_spatial_segmentation_idc = 0;
    // 0 is a valid coded value that sets no limit. Absence is told by bitstream_restriction_flag,
    // and toDefault() then supplies 2 for this field and 1 for the next.
    std::uint32_t max_bytes_per_pic_denom = 0;
    std::uint32_t max_bits_per_min_cu_denom = 0;
    std::uint32_t log2_max_mv_length_horizontal = 0;
    std::uint32_t log2_max_mv_length_vertical = 0;

    // Compares fields whose present flag is 0 too, so leftover values behind a cleared flag make
    // two objects unequal.
    friend bool operator==(const VuiParameters&, const VuiParameters&) = default;
};

}
