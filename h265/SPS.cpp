/*
 * Constructs, resets and compares sequence parameter sets. Both construction and reset start from
 * the private Blank constructor, which applies only the member initialisers, and then let the
 * embedded structures set their own defaults. Equality goes through one list of fields.
 */
#include "h265/SPS.h"

#include <tuple>

namespace HEVC {

namespace {
constexpr std::uint32_t kSpsNalUnitType = 33;

// The PCM sample bit depths, block sizes and loop filter flag play no part.
auto comparedFields(const SPS& s)
{
    // The tuple holds references, so nothing is copied, and it must not outlive s. A new SPS field
    // stays out of equality until it is added here.
    return std::tie(s.sps_video_parameter_set_id, s.sps_max_sub_layers_minus1,
                    s.sps_temporal_id_nesting_flag, s.profile_tier_level,
                    s.sps_seq_parameter_set_id, s.chroma_format_idc, s.separate_colour_plane_flag,
                    s.pic_width_in_luma_samples, s.pic_height_in_luma_samples,
                    s.conformance_window_flag, s.conf_win_left_offset, s.conf_win_right_offset,
                    s.conf_win_top_offset, s.conf_win_bottom_offset, s.bit_depth_luma_minus8,
                    s.bit_depth_chroma_minus8, s.log2_max_pic_order_cnt_lsb_minus4,
                    s.sps_sub_layer_ordering_info_present_flag, s.sps_max_dec_pic_buffering_minus1,
                    s.sps_max_num_reorder_pics, s.sps_max_latency_increase_plus1,
                    s.log2_min_luma_coding_block_size_minus3,
                    s.log2_diff_max_min_luma_coding_block_size,
                    s.log2_min_luma_transform_block_size_minus2,
                    s.log2_diff_max_min_luma_transform_block_size,
                    s.max_transform_hierarchy_depth_inter, s.max_transform_hierarchy_depth_intra,
                    s.scaling_list_enabled_flag, s.sps_scaling_list_data_present_flag,
                    s.scaling_list_data, s.amp_enabled_flag, s.sample_adaptive_offset_enabled_flag,
                    s.pcm_enabled_flag, s.num_short_term_ref_pic_sets, s.short_term_ref_pic_set,
                    s.long_term_ref_pics_present_flag, s.num_long_term_ref_pics_sps,
                    s.lt_ref_pic_poc_lsb_sps, s.used_by_curr_pic_lt_sps_flag,
                    s.sps_temporal_mvp_enabled_flag, s.strong_intra_smoothing_enabled_flag,
                    s.vui_parameters_present_flag, s.vui_parameters, s.sps_extension_flag);
}
}

// Does not call toDefault, which itself builds a temporary this way; calling it here would recurse
// without end.
SPS::SPS(Blank) : NALUnit(kSpsNalUnitType)
{
}

SPS::SPS() : SPS(Blank{})
{
    // Runs after the delegated constructor has finished, so every member already exists.
    toDefault();
}

// Every own field back to its construction value, then the inferred defaults
// of the embedded structures; the base keeps its type and failure flag.
void SPS::toDefault()
{
    // Slices off the NALUnit part first, because the next assignment overwrites the whole object,
    // base included.
    const NALUnit base = *this;
    *this = SPS(Blank{});
    // The cast limits this assignment to the base, leaving the fresh SPS fields in place.
    static_cast<NALUnit&>(*this) = base;
    profile_tier_level.toDefault();
    scaling_list_data.toDefault();
    vui_parameters.toDefault();
}

bool operator==(const SPS& a, const SPS& b)
{
    // An object equals itself without walking its vectors; otherwise the tuples compare in order
    // and stop at the first difference.
    return &a == &b || comparedFields(a) == comparedFields(b);
}

}
