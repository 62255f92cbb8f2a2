/*
 * Plain data holders for the colour and tone messages, each derived from SeiPayload so that a
 * SeiMessage can own it through a base pointer. Values stay in their coded units. Where a
 * structure has counts and vectors, the count is stored separately and must be kept in step by
 * whoever fills it.
 */
#pragma once
// SEI payloads about colour and tone: tone_mapping_info( ) (23),
// mastering_display_colour_volume( ) (137), chroma_resampling_filter_hint( )
// (140), knee_function_info( ) (141), colour_remapping_info( ) (142) and
// content_light_level_info( ) (144), H.265 Annex D.

#include "h265/SeiMessage.h"

#include <array>
#include <cstdint>
#include <vector>

namespace HEVC {

// One structure covers all tone mapping models, so only the fields of the model named by
// tone_map_model_id carry meaning.
struct ToneMapping : SeiPayload {
    std::uint32_t tone_map_id = 0;
    // When 1, the message ends the effect of an earlier one and the syntax carries none of the
    // fields below.
    std::uint8_t tone_map_cancel_flag = 0;
    std::uint8_t tone_map_persistence_flag = 0;
    std::uint8_t coded_data_bit_depth = 0;
    std::uint8_t target_bit_depth = 0;
    // 0 uses min_value and max_value, 1 the sigmoid pair, 2 start_of_coded_interval, 3 the pivots
    // and 4 the camera and luminance fields.
    std::uint32_t tone_map_model_id = 0;
    std::uint32_t min_value = 0;
    std::uint32_t max_value = 0;
    std::uint32_t sigmoid_midpoint = 0;
    std::uint32_t sigmoid_width = 0;
    // 1 << target_bit_depth entries; target_bit_depth is at most 16.
    std::vector<std::uint32_t> start_of_coded_interval;
    std::uint16_t num_pivots = 0;
    // num_pivots entries, at most 65535 (u(16)).
    std::vector<std::uint32_t> coded_pivot_value;
    // Pairs with coded_pivot_value by index; each pair is one point of a piecewise linear curve.
    std::vector<std::uint32_t> target_pivot_value;
    std::uint8_t camera_iso_speed_idc = 0;
    std::uint32_t camera_iso_speed_value = 0;
    std::uint8_t exposure_index_idc = 0;
    std::uint32_t exposure_index_value = 0;
    std::uint8_t exposure_compensation_value_sign_flag = 0;
    std::uint16_t exposure_compensation_value_numerator = 0;
    std::uint16_t exposure_compensation_value_denom_idc = 0;
    std::uint32_t ref_screen_luminance_white = 0;
    std::uint32_t extended_range_white_level = 0;
    std::uint16_t nominal_black_level_code_value = 0;
    std::uint16_t nominal_white_level_code_value = 0;
    std::uint16_t extended_white_level_code_value = 0;
};

// Unlike its neighbours here it has its own reset, which zeroes all fields.
struct MasteringDisplayInfo : SeiPayload {
    void toDefault();

    // Indexed by colour component c.
    std::array<std::uint16_t, 3> display_primaries_x{};
    // Pairs with display_primaries_x by index, in steps of 0.00002: 15000 is 0.3.
    std::array<std::uint16_t, 3> display_primaries_y{};
    std::uint16_t white_point_x = 0;
    std::uint16_t white_point_y = 0;
    // In units of 0.0001 candelas per square metre, as is the minimum: 10000000 is 1000.
    std::uint32_t max_display_mastering_luminance = 0;
    std::uint32_t min_display_mastering_luminance = 0;
};

// Vertical and horizontal filters are independent sets, each with its own count, tap lengths and
// coefficients.
struct ChromaResamplingFilterHint : SeiPayload {
    std::uint8_t ver_chroma_filter_idc = 0;
    std::uint8_t hor_chroma_filter_idc = 0;
    std::uint8_t ver_filtering_field_processing_flag = 0;
    std::uint32_t target_format_idc = 0;
    std::uint32_t num_vertical_filters = 0;
    // num_vertical_filters entries (H.265 sets no count: bound by the payload's
    // bits); filter i holds ver_tap_length_minus1[i] + 1 coefficients, at most 32.
    std::vector<std::uint32_t> ver_tap_length_minus1;
    // Rows differ in length: a ver_tap_length_minus1 of 3 gives a row of 4 signed coefficients.
    std::vector<std::vector<std::int32_t>> ver_filter_coeff;
    std::uint32_t num_horizontal_filters = 0;
    // As the vertical filters, with num_horizontal_filters.
    std::vector<std::uint32_t> hor_tap_length_minus1;
    std::vector<std::vector<std::int32_t>> hor_filter_coeff;
};

// Describes a piecewise linear curve between an input and an output dynamic range.
struct KneeFunctionInfo : SeiPayload {
    std::uint32_t knee_function_id = 0;
    std::uint8_t knee_function_cancel_flag = 0;
    std::uint8_t knee_function_persistence_flag = 0;
    // In tenths of a percent of nominal peak white: 1000 is 100 percent. output_d_range uses the
    // same unit.
    std::uint32_t input_d_range = 0;
    std::uint32_t input_disp_luminance = 0;
    std::uint32_t output_d_range = 0;
    std::uint32_t output_disp_luminance = 0;
    // One less than the count, so 0 still means one knee point.
    std::uint32_t num_knee_points_minus1 = 0;
    // num_knee_points_minus1 + 1 entries, at most 999.
    std::vector<std::uint16_t> input_knee_point;
    // Pairs with input_knee_point by index, in steps of 0.1 percent: input 600 with output 500
    // maps 60 percent to 50.
    std::vector<std::uint16_t> output_knee_point;
};

// Describes three stages applied in order: a table per component, a 3x3 matrix across components,
// then a second table per component.
struct ColourRemappingInfo : SeiPayload {
    // Per colour component c.
    using LutValues = std::array<std::vector<std::uint32_t>, 3>;

    std::uint32_t colour_remap_id = 0;
    std::uint8_t colour_remap_cancel_flag = 0;
    std::uint8_t colour_remap_persistence_flag = 0;
    std::uint8_t colour_remap_video_signal_info_present_flag = 0;
    std::uint8_t colour_remap_full_range_flag = 0;
    std::uint8_t colour_remap_primaries = 0;
    std::uint8_t colour_remap_transfer_function = 0;
    std::uint8_t colour_remap_matrix_coefficients = 0;
    std::uint8_t colour_remap_input_bit_depth = 0;
    std::uint8_t colour_remap_output_bit_depth = 0;
    std::array<std::uint8_t, 3> pre_lut_num_val_minus1{};
    // pre_lut_num_val_minus1[c] + 1 entries (at most 33), none when it is 0.
    LutValues pre_lut_coded_value;
    // Pairs with pre_lut_coded_value by component and index, so both need equal lengths.
    LutValues pre_lut_target_value;
    std::uint8_t colour_remap_matrix_present_flag = 0;
    // Scales the coefficients: with 10, a coefficient of 1024 stands for 1.0.
    std::uint8_t log2_matrix_denom = 0;
    // Indexed [c][i].
    std::array<std::array<std::int32_t, 3>, 3> colour_remap_coeffs{};
    std::array<std::uint8_t, 3> post_lut_num_val_minus1{};
    // post_lut_num_val_minus1[c] + 1 entries (at most 33), none when it is 0.
    LutValues post_lut_coded_value;
    // Pairs with post_lut_coded_value in the same way.
    LutValues post_lut_target_value;
};

// Both levels are in candelas per square metre; 0 means that no upper bound is given.
struct ContentLightLevelInfo : SeiPayload {
    std::uint16_t max_content_light_level = 0;
    std::uint16_t max_pic_average_light_level = 0;
};

}
