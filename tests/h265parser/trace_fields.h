/*
 * Flattens a parsed HEVC structure into a map from printed field name to the integers stored under
 * it. There is one collect overload per syntax structure; it adds its own members and calls the
 * overloads of the structures nested in it, all writing into the one TraceFields passed along.
 * Values that share a name are told apart only by the order in which they were added, so
 * structures that repeat must be collected in stream order. Most members are added whether or not
 * the stream carried them, so an entry alone does not prove that a field was present. An overload
 * has to be defined above the ones that call it.
 */
#pragma once
// The fields of parsed units under the names that ffmpeg's trace_headers
// prints, in syntax order, so that a test can look each printed value up.
// A name met twice in one unit (one per sub-layer, say) keeps both values.

#include "h265/Hevc.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace h265test {

// Lookup goes by name and zero-based occurrence. The order between different names is not kept,
// only the order of values under one name.
class TraceFields {
public:
    // The first use of a name creates its entry. The 64-bit signed value holds negative offsets as
    // well as the full unsigned 32-bit range, so 4294967294 does not turn into -2.
    void add(const std::string& name, std::int64_t value) { m_values[name].push_back(value); }

    // Works for a container with size() and operator[] whose elements convert to an integer.
    // Values 4 and 7 under "x" become "x[0]" = 4 and "x[1]" = 7; the bare name "x" gets no entry.
    // An empty list adds nothing, so a lookup of its elements fails.
    template <class List>
    void list(const std::string& name, const List& values)
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            add(name + "[" + std::to_string(i) + "]", values[i]);
    }

    // Two index levels, row first: the third value of the second row of "x" is stored as
    // "x[1][2]". Rows may differ in length, and an empty row leaves a gap in the first index.
    template <class Table>
    void table(const std::string& name, const Table& rows)
    {
        for (std::size_t i = 0; i < rows.size(); ++i)
            list(name + "[" + std::to_string(i) + "]", rows[i]);
    }

    // The occurrence-th value stored under name, if any.
    bool find(const std::string& name, std::size_t occurrence, std::int64_t& value) const
    {
        // find() and not operator[], which would insert an empty entry and does not compile in a
        // const method.
        const auto entry = m_values.find(name);
        if (entry == m_values.end() || occurrence >= entry->second.size())
            return false;
        // Written only on success; on false the caller's variable keeps its old value.
        value = entry->second[occurrence];
        return true;
    }
    // An entry comes into being only through add, so a name found here has at least one value.
    bool has(const std::string& name) const { return m_values.count(name) != 0; }

private:
    // The index in the vector is the occurrence: the first add under a name is occurrence 0.
    std::map<std::string, std::vector<std::int64_t>> m_values;
};

// The member's name becomes the lookup name, so this fits only where model and trace spell a field
// alike; the others call add with a literal. The parentheses let a dereferenced pointer such as *p
// be passed as the object. Both macros are undefined at the end, so files that include this header
// do not see them.
#define TRACE_FIELD(sink, object, field) (sink).add(#field, (object).field)
// For members with one index level. Members with two levels call table directly with their name as
// a literal.
#define TRACE_LIST(sink, object, field) (sink).list(#field, (object).field)

// Used by both the VPS and the SPS, under the same names. Collecting the two units into one
// TraceFields would therefore give the VPS value as occurrence 0 and the SPS value as occurrence
// 1, if added in that order.
inline void collect(TraceFields& f, const HEVC::ProfileTierLevel& p)
{
    TRACE_FIELD(f, p, general_profile_space);
    TRACE_FIELD(f, p, general_tier_flag);
    TRACE_FIELD(f, p, general_profile_idc);
    TRACE_LIST(f, p, general_profile_compatibility_flag);
    TRACE_FIELD(f, p, general_progressive_source_flag);
    TRACE_FIELD(f, p, general_interlaced_source_flag);
    TRACE_FIELD(f, p, general_non_packed_constraint_flag);
    TRACE_FIELD(f, p, general_frame_only_constraint_flag);
    TRACE_FIELD(f, p, general_level_idc);
    // The index is the sub-layer. The two lists of flags are stored next to the levels they
    // govern, and a list without elements leaves no names behind.
    TRACE_LIST(f, p, sub_layer_profile_present_flag);
    TRACE_LIST(f, p, sub_layer_level_present_flag);
    TRACE_LIST(f, p, sub_layer_level_idc);
}

// The index in these lists is the coded picture buffer. Neither the sub-layer nor the NAL or VCL
// kind is part of the name, so those show only in the occurrence, which the caller's order
// decides.
inline void collect(TraceFields& f, const HEVC::SubLayerHrdParameters& s)
{
    // The stream interleaves these values buffer by buffer, while here each list is added whole.
    // That is harmless, because the index is part of the name and no two of the lists share one.
    TRACE_LIST(f, s, bit_rate_value_minus1);
    TRACE_LIST(f, s, cpb_size_value_minus1);
    TRACE_LIST(f, s, cpb_size_du_value_minus1);
    TRACE_LIST(f, s, bit_rate_du_value_minus1);
    TRACE_LIST(f, s, cbr_flag);
}

// The common fields come first, then the lists with one entry per sub-layer, and last the nested
// buffer parameters.
inline void collect(TraceFields& f, const HEVC::HrdParameters& h)
{
    TRACE_FIELD(f, h, nal_hrd_parameters_present_flag);
    TRACE_FIELD(f, h, vcl_hrd_parameters_present_flag);
    TRACE_FIELD(f, h, sub_pic_hrd_params_present_flag);
    TRACE_FIELD(f, h, tick_divisor_minus2);
    TRACE_FIELD(f, h, du_cpb_removal_delay_increment_length_minus1);
    TRACE_FIELD(f, h, sub_pic_cpb_params_in_pic_timing_sei_flag);
    TRACE_FIELD(f, h, dpb_output_delay_du_length_minus1);
    TRACE_FIELD(f, h, bit_rate_scale);
    TRACE_FIELD(f, h, cpb_size_scale);
    TRACE_FIELD(f, h, cpb_size_du_scale);
    TRACE_FIELD(f, h, initial_cpb_removal_delay_length_minus1);
    TRACE_FIELD(f, h, au_cpb_removal_delay_length_minus1);
    TRACE_FIELD(f, h, dpb_output_delay_length_minus1);
    TRACE_LIST(f, h, fixed_pic_rate_general_flag);
    TRACE_LIST(f, h, fixed_pic_rate_within_cvs_flag);
    TRACE_LIST(f, h, elemental_duration_in_tc_minus1);
    TRACE_LIST(f, h, low_delay_hrd_flag);
    TRACE_LIST(f, h, cpb_cnt_minus1);
    // cpb_cnt_minus1 gives the number of sub-layers. Within each one NAL goes before VCL, as in
    // the stream: with two sub-layers and both kinds, bit_rate_value_minus1[0] holds NAL 0, VCL 0,
    // NAL 1, VCL 1 in that order. Two separate loops would mix up the occurrences.
    for (std::size_t i = 0; i < h.cpb_cnt_minus1.size(); ++i) {
        // Either list may be shorter than the sub-layer count or empty, so each has its own bounds
        // check.
        if (i < h.nal_sub_layer_hrd_parameters.size())
            collect(f, h.nal_sub_layer_hrd_parameters[i]);
        if (i < h.vcl_sub_layer_hrd_parameters.size())
            collect(f, h.vcl_sub_layer_hrd_parameters[i]);
    }
}

// The first index is the matrix size and the second the matrix within that size. Only the mode
// flag and the reference delta are recorded, not the coefficients.
inline void collect(TraceFields& f, const HEVC::ScalingListData& s)
{
    f.table("scaling_list_pred_mode_flag", s.scaling_list_pred_mode_flag);
    f.table("scaling_list_pred_matrix_id_delta", s.scaling_list_pred_matrix_id_delta);
}

// Serves the sets of an SPS as well as the one a slice header carries itself. The set's number is
// not part of any name.
inline void collect(TraceFields& f, const HEVC::ShortTermRefPicSet& s)
{
    TRACE_FIELD(f, s, inter_ref_pic_set_prediction_flag);
    TRACE_FIELD(f, s, delta_idx_minus1);
    TRACE_FIELD(f, s, delta_rps_sign);
    TRACE_FIELD(f, s, abs_delta_rps_minus1);
    // These two lists belong to a set predicted from another one; the four at the end describe a
    // set through its negative (s0) and positive (s1) pictures.
    TRACE_LIST(f, s, used_by_curr_pic_flag);
    TRACE_LIST(f, s, use_delta_flag);
    TRACE_FIELD(f, s, num_negative_pics);
    TRACE_FIELD(f, s, num_positive_pics);
    TRACE_LIST(f, s, delta_poc_s0_minus1);
    TRACE_LIST(f, s, used_by_curr_pic_s0_flag);
    TRACE_LIST(f, s, delta_poc_s1_minus1);
    TRACE_LIST(f, s, used_by_curr_pic_s1_flag);
}

// Apart from the HRD structure, the fields go in without a look at the present flags that govern
// them, so a group the stream left out shows the values the model holds for it.
inline void collect(TraceFields& f, const HEVC::VuiParameters& v)
{
    TRACE_FIELD(f, v, aspect_ratio_info_present_flag);
    TRACE_FIELD(f, v, aspect_ratio_idc);
    TRACE_FIELD(f, v, sar_width);
    TRACE_FIELD(f, v, sar_height);
    TRACE_FIELD(f, v, overscan_info_present_flag);
    TRACE_FIELD(f, v, overscan_appropriate_flag);
    TRACE_FIELD(f, v, video_signal_type_present_flag);
    TRACE_FIELD(f, v, video_format);
    TRACE_FIELD(f, v, video_full_range_flag);
    TRACE_FIELD(f, v, colour_description_present_flag);
    TRACE_FIELD(f, v, colour_primaries);
    TRACE_FIELD(f, v, transfer_characteristics);
    // The model's member is called matrix_coeffs, so the printed name is given by hand.
    f.add("matrix_coefficients", v.matrix_coeffs);
    TRACE_FIELD(f, v, chroma_loc_info_present_flag);
    TRACE_FIELD(f, v, chroma_sample_loc_type_top_field);
    TRACE_FIELD(f, v, chroma_sample_loc_type_bottom_field);
    TRACE_FIELD(f, v, neutral_chroma_indication_flag);
    TRACE_FIELD(f, v, field_seq_flag);
    TRACE_FIELD(f, v, frame_field_info_present_flag);
    TRACE_FIELD(f, v, default_display_window_flag);
    TRACE_FIELD(f, v, def_disp_win_left_offset);
    TRACE_FIELD(f, v, def_disp_win_right_offset);
    TRACE_FIELD(f, v, def_disp_win_top_offset);
    TRACE_FIELD(f, v, def_disp_win_bottom_offset);
    TRACE_FIELD(f, v, vui_timing_info_present_flag);
    TRACE_FIELD(f, v, vui_num_units_in_tick);
    TRACE_FIELD(f, v, vui_time_scale);
    TRACE_FIELD(f, v, vui_poc_proportional_to_timing_flag);
    TRACE_FIELD(f, v, vui_num_ticks_poc_diff_one_minus1);
    TRACE_FIELD(f, v, vui_hrd_parameters_present_flag);
    // Without the flag no HRD name is added at all, so has() on such a name tells whether the VUI
    // carried the structure.
    if (v.vui_hrd_parameters_present_flag)
        collect(f, v.hrd_parameters);
    TRACE_FIELD(f, v, bitstream_restriction_flag);
    TRACE_FIELD(f, v, tiles_fixed_structure_flag);
    TRACE_FIELD(f, v, motion_vectors_over_pic_boundaries_flag);
    TRACE_FIELD(f, v, restricted_ref_pic_lists_flag);
    TRACE_FIELD(f, v, min_spatial_segmentation_idc);
    TRACE_FIELD(f, v, max_bytes_per_pic_denom);
    TRACE_FIELD(f, v, max_bits_per_min_cu_denom);
    TRACE_FIELD(f, v, log2_max_mv_length_horizontal);
    TRACE_FIELD(f, v, log2_max_mv_length_vertical);
}

// The nested profile and HRD structures are collected at the place they have in the syntax.
inline void collect(TraceFields& f, const HEVC::VPS& v)
{
    TRACE_FIELD(f, v, vps_video_parameter_set_id);
    TRACE_FIELD(f, v, vps_max_layers_minus1);
    TRACE_FIELD(f, v, vps_max_sub_layers_minus1);
    TRACE_FIELD(f, v, vps_temporal_id_nesting_flag);
    collect(f, v.profile_tier_level);
    TRACE_FIELD(f, v, vps_sub_layer_ordering_info_present_flag);
    TRACE_LIST(f, v, vps_max_dec_pic_buffering_minus1);
    TRACE_LIST(f, v, vps_max_num_reorder_pics);
    TRACE_LIST(f, v, vps_max_latency_increase_plus1);
    TRACE_FIELD(f, v, vps_max_layer_id);
    TRACE_FIELD(f, v, vps_num_layer_sets_minus1);
    // The first index is the layer set, the second the layer id.
    f.table("layer_id_included_flag", v.layer_id_included_flag);
    TRACE_FIELD(f, v, vps_timing_info_present_flag);
    TRACE_FIELD(f, v, vps_num_units_in_tick);
    TRACE_FIELD(f, v, vps_time_scale);
    TRACE_FIELD(f, v, vps_poc_proportional_to_timing_flag);
    TRACE_FIELD(f, v, vps_num_ticks_poc_diff_one_minus1);
    TRACE_FIELD(f, v, vps_num_hrd_parameters);
    TRACE_LIST(f, v, hrd_layer_set_idx);
    TRACE_LIST(f, v, cprms_present_flag);
    // The structures share their names, so they are added in index order: with two of them,
    // bit_rate_scale has the first one's value as occurrence 0 and the second one's as occurrence
    // 1.
    for (const auto& hrd : v.hrd_parameters)
        collect(f, hrd);
    TRACE_FIELD(f, v, vps_extension_flag);
}

// Nested structures write their names without a prefix, so an SPS field and a field of its VUI or
// scaling lists stand side by side in the same map.
inline void collect(TraceFields& f, const HEVC::SPS& s)
{
    TRACE_FIELD(f, s, sps_video_parameter_set_id);
    TRACE_FIELD(f, s, sps_max_sub_layers_minus1);
    TRACE_FIELD(f, s, sps_temporal_id_nesting_flag);
    collect(f, s.profile_tier_level);
    TRACE_FIELD(f, s, sps_seq_parameter_set_id);
    TRACE_FIELD(f, s, chroma_format_idc);
    TRACE_FIELD(f, s, separate_colour_plane_flag);
    TRACE_FIELD(f, s, pic_width_in_luma_samples);
    TRACE_FIELD(f, s, pic_height_in_luma_samples);
    TRACE_FIELD(f, s, conformance_window_flag);
    TRACE_FIELD(f, s, conf_win_left_offset);
    TRACE_FIELD(f, s, conf_win_right_offset);
    TRACE_FIELD(f, s, conf_win_top_offset);
    TRACE_FIELD(f, s, conf_win_bottom_offset);
    TRACE_FIELD(f, s, bit_depth_luma_minus8);
    TRACE_FIELD(f, s, bit_depth_chroma_minus8);
    TRACE_FIELD(f, s, log2_max_pic_order_cnt_lsb_minus4);
    TRACE_FIELD(f, s, sps_sub_layer_ordering_info_present_flag);
    TRACE_LIST(f, s, sps_max_dec_pic_buffering_minus1);
    TRACE_LIST(f, s, sps_max_num_reorder_pics);
    TRACE_LIST(f, s, sps_max_latency_increase_plus1);
    TRACE_FIELD(f, s, log2_min_luma_coding_block_size_minus3);
    TRACE_FIELD(f, s, log2_diff_max_min_luma_coding_block_size);
    TRACE_FIELD(f, s, log2_min_luma_transform_block_size_minus2);
    TRACE_FIELD(f, s, log2_diff_max_min_luma_transform_block_size);
    TRACE_FIELD(f, s, max_transform_hierarchy_depth_inter);
    TRACE_FIELD(f, s, max_transform_hierarchy_depth_intra);
    TRACE_FIELD(f, s, scaling_list_enabled_flag);
    TRACE_FIELD(f, s, sps_scaling_list_data_present_flag);
    // Added whatever the two flags above say; without any rows in the model's tables it adds
    // nothing.
    collect(f, s.scaling_list_data);
    TRACE_FIELD(f, s, amp_enabled_flag);
    TRACE_FIELD(f, s, sample_adaptive_offset_enabled_flag);
    TRACE_FIELD(f, s, pcm_enabled_flag);
    TRACE_FIELD(f, s, num_short_term_ref_pic_sets);
    // Index order keeps the occurrences in line with the stream. A set with an empty list adds no
    // element names, so delta_poc_s0_minus1[0] counts only the sets that have a first negative
    // picture.
    for (const auto& set : s.short_term_ref_pic_set)
        collect(f, set);
    TRACE_FIELD(f, s, long_term_ref_pics_present_flag);
    TRACE_FIELD(f, s, num_long_term_ref_pics_sps);
    TRACE_LIST(f, s, lt_ref_pic_poc_lsb_sps);
    TRACE_LIST(f, s, used_by_curr_pic_lt_sps_flag);
    TRACE_FIELD(f, s, sps_temporal_mvp_enabled_flag);
    TRACE_FIELD(f, s, strong_intra_smoothing_enabled_flag);
    TRACE_FIELD(f, s, vui_parameters_present_flag);
    // Not guarded by vui_parameters_present_flag: the plain VUI fields have entries even when the
    // SPS carries no VUI.
    collect(f, s.vui_parameters);
    // The trace prints this flag with "present" in its name, the model stores it without.
    f.add("sps_extension_present_flag", s.sps_extension_flag);
}

// Tile, deblocking and scaling fields are added whatever their enabling flags say, so a lookup of
// them succeeds for a PPS that leaves them out too.
inline void collect(TraceFields& f, const HEVC::PPS& p)
{
    TRACE_FIELD(f, p, pps_pic_parameter_set_id);
    TRACE_FIELD(f, p, pps_seq_parameter_set_id);
    TRACE_FIELD(f, p, dependent_slice_segments_enabled_flag);
    TRACE_FIELD(f, p, output_flag_present_flag);
    TRACE_FIELD(f, p, num_extra_slice_header_bits);
    TRACE_FIELD(f, p, sign_data_hiding_enabled_flag);
    TRACE_FIELD(f, p, cabac_init_present_flag);
    TRACE_FIELD(f, p, num_ref_idx_l0_default_active_minus1);
    TRACE_FIELD(f, p, num_ref_idx_l1_default_active_minus1);
    TRACE_FIELD(f, p, init_qp_minus26);
    TRACE_FIELD(f, p, constrained_intra_pred_flag);
    TRACE_FIELD(f, p, transform_skip_enabled_flag);
    TRACE_FIELD(f, p, cu_qp_delta_enabled_flag);
    TRACE_FIELD(f, p, diff_cu_qp_delta_depth);
    TRACE_FIELD(f, p, pps_cb_qp_offset);
    TRACE_FIELD(f, p, pps_cr_qp_offset);
    TRACE_FIELD(f, p, pps_slice_chroma_qp_offsets_present_flag);
    TRACE_FIELD(f, p, weighted_pred_flag);
    TRACE_FIELD(f, p, weighted_bipred_flag);
    TRACE_FIELD(f, p, transquant_bypass_enabled_flag);
    TRACE_FIELD(f, p, tiles_enabled_flag);
    TRACE_FIELD(f, p, entropy_coding_sync_enabled_flag);
    TRACE_FIELD(f, p, num_tile_columns_minus1);
    TRACE_FIELD(f, p, num_tile_rows_minus1);
    TRACE_FIELD(f, p, uniform_spacing_flag);
    // One value for each explicitly coded column width or row height; empty lists add no names.
    TRACE_LIST(f, p, column_width_minus1);
    TRACE_LIST(f, p, row_height_minus1);
    TRACE_FIELD(f, p, loop_filter_across_tiles_enabled_flag);
    TRACE_FIELD(f, p, pps_loop_filter_across_slices_enabled_flag);
    TRACE_FIELD(f, p, deblocking_filter_control_present_flag);
    TRACE_FIELD(f, p, deblocking_filter_override_enabled_flag);
    TRACE_FIELD(f, p, pps_deblocking_filter_disabled_flag);
    TRACE_FIELD(f, p, pps_beta_offset_div2);
    TRACE_FIELD(f, p, pps_tc_offset_div2);
    TRACE_FIELD(f, p, pps_scaling_list_data_present_flag);
    collect(f, p.scaling_list_data);
    TRACE_FIELD(f, p, lists_modification_present_flag);
    TRACE_FIELD(f, p, log2_parallel_merge_level_minus2);
    TRACE_FIELD(f, p, slice_segment_header_extension_present_flag);
    // As in the SPS, the trace's name for the flag differs from the model's.
    f.add("pps_extension_present_flag", p.pps_extension_flag);
}

// The first index is the entry in the reference list. The chroma weights and offsets have a second
// one for the component, so delta_chroma_weight_l0[2][1] is the second chroma component of the
// third entry.
inline void collect(TraceFields& f, const HEVC::PredWeightTable& t)
{
    TRACE_FIELD(f, t, luma_log2_weight_denom);
    TRACE_FIELD(f, t, delta_chroma_log2_weight_denom);
    // In the stream the weights and offsets of one entry stand together. Adding list by list still
    // gives the right lookup, since the entry's index is in the name.
    TRACE_LIST(f, t, luma_weight_l0_flag);
    TRACE_LIST(f, t, chroma_weight_l0_flag);
    TRACE_LIST(f, t, delta_luma_weight_l0);
    TRACE_LIST(f, t, luma_offset_l0);
    f.table("delta_chroma_weight_l0", t.delta_chroma_weight_l0);
    f.table("delta_chroma_offset_l0", t.delta_chroma_offset_l0);
    TRACE_LIST(f, t, luma_weight_l1_flag);
    TRACE_LIST(f, t, chroma_weight_l1_flag);
    TRACE_LIST(f, t, delta_luma_weight_l1);
    TRACE_LIST(f, t, luma_offset_l1);
    f.table("delta_chroma_weight_l1", t.delta_chroma_weight_l1);
    f.table("delta_chroma_offset_l1", t.delta_chroma_offset_l1);
}

// Takes the segment header only. Of the long-term pictures just the two counts are recorded,
// without the fields of the single pictures.
inline void collect(TraceFields& f, const HEVC::Slice& s)
{
    TRACE_FIELD(f, s, first_slice_segment_in_pic_flag);
    TRACE_FIELD(f, s, no_output_of_prior_pics_flag);
    TRACE_FIELD(f, s, slice_pic_parameter_set_id);
    TRACE_FIELD(f, s, dependent_slice_segment_flag);
    TRACE_FIELD(f, s, slice_segment_address);
    TRACE_LIST(f, s, slice_reserved_flag);
    TRACE_FIELD(f, s, slice_type);
    TRACE_FIELD(f, s, pic_output_flag);
    TRACE_FIELD(f, s, colour_plane_id);
    TRACE_FIELD(f, s, slice_pic_order_cnt_lsb);
    TRACE_FIELD(f, s, short_term_ref_pic_set_sps_flag);
    // Collected even when short_term_ref_pic_set_sps_flag selects a set of the SPS. The slice
    // holds a single set, so each of its names has at most one value here.
    collect(f, s.short_term_ref_pic_set);
    TRACE_FIELD(f, s, short_term_ref_pic_set_idx);
    TRACE_FIELD(f, s, num_long_term_sps);
    TRACE_FIELD(f, s, num_long_term_pics);
    TRACE_FIELD(f, s, slice_temporal_mvp_enabled_flag);
    TRACE_FIELD(f, s, slice_sao_luma_flag);
    TRACE_FIELD(f, s, slice_sao_chroma_flag);
    TRACE_FIELD(f, s, num_ref_idx_active_override_flag);
    TRACE_FIELD(f, s, num_ref_idx_l0_active_minus1);
    TRACE_FIELD(f, s, num_ref_idx_l1_active_minus1);
    TRACE_FIELD(f, s, mvd_l1_zero_flag);
    TRACE_FIELD(f, s, cabac_init_flag);
    TRACE_FIELD(f, s, collocated_from_l0_flag);
    TRACE_FIELD(f, s, collocated_ref_idx);
    // Collected for every slice type; it is the model's content that decides which list elements
    // get a name.
    collect(f, s.pred_weight_table);
    TRACE_FIELD(f, s, five_minus_max_num_merge_cand);
    TRACE_FIELD(f, s, slice_qp_delta);
    TRACE_FIELD(f, s, slice_cb_qp_offset);
    TRACE_FIELD(f, s, slice_cr_qp_offset);
    TRACE_FIELD(f, s, deblocking_filter_override_flag);
    TRACE_FIELD(f, s, slice_deblocking_filter_disabled_flag);
    TRACE_FIELD(f, s, slice_beta_offset_div2);
    TRACE_FIELD(f, s, slice_tc_offset_div2);
    TRACE_FIELD(f, s, slice_loop_filter_across_slices_enabled_flag);
    TRACE_FIELD(f, s, num_entry_point_offsets);
    TRACE_FIELD(f, s, offset_len_minus1);
    // The values stay as coded, one less than the offset they stand for.
    TRACE_LIST(f, s, entry_point_offset_minus1);
    TRACE_FIELD(f, s, slice_segment_header_extension_length);
}

// The payload fields of the SEI payload classes that the fixtures carry.
inline void collect(TraceFields& f, const HEVC::SeiPayload& payload)
{
    // A pointer dynamic_cast gives null for a different class, so the chain settles on the first
    // class that matches. A class derived from another one in the chain would have to be tested
    // before it. A payload of no listed class adds nothing and reports nothing; a lookup of its
    // fields then returns false.
    if (const auto* p = dynamic_cast<const HEVC::BufferingPeriod*>(&payload)) {
        TRACE_FIELD(f, *p, bp_seq_parameter_set_id);
        TRACE_FIELD(f, *p, irap_cpb_params_present_flag);
        TRACE_FIELD(f, *p, concatenation_flag);
        TRACE_FIELD(f, *p, au_cpb_removal_delay_delta_minus1);
        // NAL and VCL have lists of their own here, with the kind in the name, unlike the HRD
        // lists above.
        TRACE_LIST(f, *p, nal_initial_cpb_removal_delay);
        TRACE_LIST(f, *p, nal_initial_cpb_removal_offset);
        TRACE_LIST(f, *p, vcl_initial_cpb_removal_delay);
        TRACE_LIST(f, *p, vcl_initial_cpb_removal_offset);
    } else if (const auto* t = dynamic_cast<const HEVC::PicTiming*>(&payload)) {
        TRACE_FIELD(f, *t, pic_struct);
        TRACE_FIELD(f, *t, au_cpb_removal_delay_minus1);
        TRACE_FIELD(f, *t, pic_dpb_output_delay);
    } else if (const auto* u = dynamic_cast<const HEVC::UserDataUnregistered*>(&payload)) {
        // Each byte gets its own name: the identifier's first byte is uuid_iso_iec_11578[0]. A
        // long user payload therefore makes as many map entries as it has bytes.
        TRACE_LIST(f, *u, uuid_iso_iec_11578);
        TRACE_LIST(f, *u, user_data_payload_byte);
    } else if (const auto* a = dynamic_cast<const HEVC::ActiveParameterSets*>(&payload)) {
        TRACE_FIELD(f, *a, active_video_parameter_set_id);
        TRACE_FIELD(f, *a, self_contained_cvs_flag);
        TRACE_FIELD(f, *a, no_parameter_set_update_flag);
        TRACE_FIELD(f, *a, num_sps_ids_minus1);
        // Holds the ids in coded order; the count above is stored as one less than their number.
        TRACE_LIST(f, *a, active_seq_parameter_set_id);
    } else if (const auto* h = dynamic_cast<const HEVC::DecodedPictureHash*>(&payload)) {
        TRACE_FIELD(f, *h, hash_type);
        // MD5 digests are indexed by colour component and then by byte, while CRC and checksum
        // have one value per component. All three are passed on without a test of hash_type, and
        // those left empty add no names.
        f.table("picture_md5", h->picture_md5);
        TRACE_LIST(f, *h, picture_crc);
        TRACE_LIST(f, *h, picture_checksum);
    } else if (const auto* m = dynamic_cast<const HEVC::MasteringDisplayInfo*>(&payload)) {
        // The index is the position of the primary in the message; x and y of one primary share
        // it.
        TRACE_LIST(f, *m, display_primaries_x);
        TRACE_LIST(f, *m, display_primaries_y);
        TRACE_FIELD(f, *m, white_point_x);
        TRACE_FIELD(f, *m, white_point_y);
        TRACE_FIELD(f, *m, max_display_mastering_luminance);
        TRACE_FIELD(f, *m, min_display_mastering_luminance);
    } else if (const auto* c = dynamic_cast<const HEVC::ContentLightLevelInfo*>(&payload)) {
        // Two plain values with no index, so each message adds exactly one value to either name.
        TRACE_FIELD(f, *c, max_content_light_level);
        TRACE_FIELD(f, *c, max_pic_average_light_level);
    }
}

#undef TRACE_FIELD
#undef TRACE_LIST

}
