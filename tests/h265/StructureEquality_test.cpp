/*
 * Checks which differences operator== of the parsed H.265 records notices and which it leaves out.
 * A test lists fields with FIELD, which pairs a field's name with a lambda that alters it. The two
 * expect helpers then alter one field at a time on a fresh default record and compare that record
 * with an untouched one. The lists are written by hand, so a field added to a record is checked
 * only once it is entered here. The last three tests cover what single changes can't:
 * self-comparison, list lengths and values deep inside nested records.
 */
#include "h265/Hevc.h"

#include <gtest/gtest.h>

#include <concepts>
#include <functional>
#include <string>
#include <vector>

namespace {

// Changes a field so that it differs from its default value.
template <std::integral T>
void change(T& value)
{
    // Adding one gives a different value even at the top of an unsigned range, where an 8-bit 255
    // wraps to 0. For a bool it works from false only, since true + 1 converts back to true.
    value = static_cast<T>(value + 1);
}
// Adds one default element, so an empty list becomes one of length 1. The lengths alone then
// decide the comparison, and the element type's own operator== is not exercised by this change.
template <class T>
void change(std::vector<T>& list)
{
    list.emplace_back();
}
void change(HEVC::ProfileTierLevel& ptl)
{
    // Index 31 is the last of the 32 compatibility flags, so a comparison that stops short of the
    // end would be caught.
    ptl.general_profile_compatibility_flag[31] = 1;
}
void change(HEVC::ScalingListData& lists)
{
    // One innermost coefficient of -1 is enough to set this apart from a default-constructed
    // record.
    lists.scaling_list_delta_coef = {{{-1}}};
}
void change(HEVC::VuiParameters& vui)
{
    vui.vui_hrd_parameters_present_flag = 1;
}

template <class Record>
struct Field {
    std::string name;
    std::function<void(Record&)> change;
};

// The stringized name labels a failure, and the lambda lets overload resolution choose the
// change() that fits the field's type. A field of a new structure type needs its own overload
// above, or the list does not compile.
#define FIELD(Record, name) \
    Field<Record> { #name, [](Record& r) { change(r.name); } }

template <class Record>
void expectEveryFieldCompared(const std::vector<Field<Record>>& fields)
{
    // Each field gets its own new copy below, so exactly one field differs from the reference and
    // a failure points to that field. The expectations are non-fatal, so one run reports all the
    // fields that are missed.
    const Record reference;
    for (const auto& field : fields) {
        Record changed;
        field.change(changed);
        EXPECT_FALSE(reference == changed) << field.name << " is not compared";
    }
}

// The mirror image of expectEveryFieldCompared: the altered record must still equal the default
// one, which pins down the fields that equality leaves out on purpose.
template <class Record>
void expectFieldsIgnored(const std::vector<Field<Record>>& fields)
{
    const Record reference;
    for (const auto& field : fields) {
        Record changed;
        field.change(changed);
        EXPECT_TRUE(reference == changed) << field.name << " is compared";
    }
}

TEST(StructureEquality, EveryVpsFieldIsCompared)
{
    using HEVC::VPS;
    // Fields are altered without touching the flags that announce them. Changing vps_time_scale,
    // for example, leaves vps_timing_info_present_flag at its default, and the records must differ
    // all the same.
    expectEveryFieldCompared<VPS>({
        FIELD(VPS, vps_video_parameter_set_id), FIELD(VPS, vps_max_layers_minus1),
        FIELD(VPS, vps_max_sub_layers_minus1), FIELD(VPS, vps_temporal_id_nesting_flag),
        FIELD(VPS, profile_tier_level), FIELD(VPS, vps_sub_layer_ordering_info_present_flag),
        FIELD(VPS, vps_max_dec_pic_buffering_minus1), FIELD(VPS, vps_max_num_reorder_pics),
        FIELD(VPS, vps_max_latency_increase_plus1), FIELD(VPS, vps_max_layer_id),
        FIELD(VPS, vps_num_layer_sets_minus1), FIELD(VPS, layer_id_included_flag),
        FIELD(VPS, vps_timing_info_present_flag), FIELD(VPS, vps_num_units_in_tick),
        FIELD(VPS, vps_time_scale), FIELD(VPS, vps_poc_proportional_to_timing_flag),
        FIELD(VPS, vps_num_ticks_poc_diff_one_minus1), FIELD(VPS, vps_num_hrd_parameters),
        FIELD(VPS, hrd_layer_set_idx), FIELD(VPS, cprms_present_flag), FIELD(VPS, hrd_parameters),
        FIELD(VPS, vps_extension_flag),
    });
}

TEST(StructureEquality, EverySpsFieldButThePcmParametersIsCompared)
{
    using HEVC::SPS;
    expectEveryFieldCompared<SPS>({
        FIELD(SPS, sps_video_parameter_set_id), FIELD(SPS, sps_max_sub_layers_minus1),
        FIELD(SPS, sps_temporal_id_nesting_flag), FIELD(SPS, profile_tier_level),
        FIELD(SPS, sps_seq_parameter_set_id), FIELD(SPS, chroma_format_idc),
        FIELD(SPS, separate_colour_plane_flag), FIELD(SPS, pic_width_in_luma_samples),
        FIELD(SPS, pic_height_in_luma_samples), FIELD(SPS, conformance_window_flag),
        FIELD(SPS, conf_win_left_offset), FIELD(SPS, conf_win_right_offset),
        FIELD(SPS, conf_win_top_offset), FIELD(SPS, conf_win_bottom_offset),
        FIELD(SPS, bit_depth_luma_minus8), FIELD(SPS, bit_depth_chroma_minus8),
        FIELD(SPS, log2_max_pic_order_cnt_lsb_minus4),
        FIELD(SPS, sps_sub_layer_ordering_info_present_flag),
        FIELD(SPS, sps_max_dec_pic_buffering_minus1), FIELD(SPS, sps_max_num_reorder_pics),
        FIELD(SPS, sps_max_latency_increase_plus1), FIELD(SPS, log2_min_luma_coding_block_size_minus3),
        FIELD(SPS, log2_diff_max_min_luma_coding_block_size),
        FIELD(SPS, log2_min_luma_transform_block_size_minus2),
        FIELD(SPS, log2_diff_max_min_luma_transform_block_size),
        FIELD(SPS, max_transform_hierarchy_depth_inter), FIELD(SPS, max_transform_hierarchy_depth_intra),
        FIELD(SPS, scaling_list_enabled_flag), FIELD(SPS, sps_scaling_list_data_present_flag),
        FIELD(SPS, scaling_list_data), FIELD(SPS, amp_enabled_flag),
        FIELD(SPS, sample_adaptive_offset_enabled_flag), FIELD(SPS, pcm_enabled_flag),
        FIELD(SPS, num_short_term_ref_pic_sets), FIELD(SPS, short_term_ref_pic_set),
        FIELD(SPS, long_term_ref_pics_present_flag), FIELD(SPS, num_long_term_ref_pics_sps),
        FIELD(SPS, lt_ref_pic_poc_lsb_sps), FIELD(SPS, used_by_curr_pic_lt_sps_flag),
        FIELD(SPS, sps_temporal_mvp_enabled_flag), FIELD(SPS, strong_intra_smoothing_enabled_flag),
        FIELD(SPS, vui_parameters_present_flag), FIELD(SPS, vui_parameters),
        FIELD(SPS, sps_extension_flag),
    });
    // Two SPS that differ only in these values count as equal, although pcm_enabled_flag in the
    // list above does count. Parse status and unit type are not part of the comparison either.
    expectFieldsIgnored<SPS>({
        FIELD(SPS, pcm_sample_bit_depth_luma_minus1), FIELD(SPS, pcm_sample_bit_depth_chroma_minus1),
        FIELD(SPS, log2_min_pcm_luma_coding_block_size_minus3),
        FIELD(SPS, log2_diff_max_min_pcm_luma_coding_block_size),
        FIELD(SPS, pcm_loop_filter_disabled_flag), FIELD(SPS, m_processFailed),
        FIELD(SPS, nal_unit_type),
    });
}

TEST(StructureEquality, EveryPpsFieldButTheScalingListIsCompared)
{
    using HEVC::PPS;
    expectEveryFieldCompared<PPS>({
        FIELD(PPS, pps_pic_parameter_set_id), FIELD(PPS, pps_seq_parameter_set_id),
        FIELD(PPS, dependent_slice_segments_enabled_flag), FIELD(PPS, output_flag_present_flag),
        FIELD(PPS, num_extra_slice_header_bits), FIELD(PPS, sign_data_hiding_enabled_flag),
        FIELD(PPS, cabac_init_present_flag), FIELD(PPS, num_ref_idx_l0_default_active_minus1),
        FIELD(PPS, num_ref_idx_l1_default_active_minus1), FIELD(PPS, init_qp_minus26),
        FIELD(PPS, constrained_intra_pred_flag), FIELD(PPS, transform_skip_enabled_flag),
        FIELD(PPS, cu_qp_delta_enabled_flag), FIELD(PPS, diff_cu_qp_delta_depth),
        FIELD(PPS, pps_cb_qp_offset), FIELD(PPS, pps_cr_qp_offset),
        FIELD(PPS, pps_slice_chroma_qp_offsets_present_flag), FIELD(PPS, weighted_pred_flag),
        FIELD(PPS, weighted_bipred_flag), FIELD(PPS, transquant_bypass_enabled_flag),
        FIELD(PPS, tiles_enabled_flag), FIELD(PPS, entropy_coding_sync_enabled_flag),
        FIELD(PPS, num_tile_columns_minus1), FIELD(PPS, num_tile_rows_minus1),
        FIELD(PPS, uniform_spacing_flag), FIELD(PPS, column_width_minus1),
        FIELD(PPS, row_height_minus1), FIELD(PPS, loop_filter_across_tiles_enabled_flag),
        FIELD(PPS, pps_loop_filter_across_slices_enabled_flag),
        FIELD(PPS, deblocking_filter_control_present_flag),
        FIELD(PPS, deblocking_filter_override_enabled_flag),
        FIELD(PPS, pps_deblocking_filter_disabled_flag), FIELD(PPS, pps_beta_offset_div2),
        FIELD(PPS, pps_tc_offset_div2), FIELD(PPS, pps_scaling_list_data_present_flag),
        FIELD(PPS, lists_modification_present_flag), FIELD(PPS, log2_parallel_merge_level_minus2),
        FIELD(PPS, slice_segment_header_extension_present_flag), FIELD(PPS, pps_extension_flag),
    });
    // The presence flag pps_scaling_list_data_present_flag is compared but the lists themselves
    // are not, so two PPS with different scaling lists and otherwise equal fields are equal.
    expectFieldsIgnored<PPS>({
        FIELD(PPS, scaling_list_data), FIELD(PPS, m_processFailed),
    });
}

// The tests above alter a nested structure in one place only, or just lengthen the list that holds
// it. Here the structures are compared directly, so their own operator== has to see each listed
// field.
TEST(StructureEquality, SubStructuresCompareEveryField)
{
    using HEVC::HrdParameters;
    using HEVC::ProfileTierLevel;
    using HEVC::RefPicListModification;
    using HEVC::ScalingListData;
    using HEVC::ShortTermRefPicSet;
    using HEVC::SubLayerHrdParameters;
    using HEVC::VuiParameters;
    expectEveryFieldCompared<ProfileTierLevel>({
        FIELD(ProfileTierLevel, general_level_idc), FIELD(ProfileTierLevel, general_tier_flag),
        FIELD(ProfileTierLevel, sub_layer_profile_compatibility_flag),
        FIELD(ProfileTierLevel, sub_layer_level_idc),
    });
    expectEveryFieldCompared<HrdParameters>({
        FIELD(HrdParameters, dpb_output_delay_length_minus1), FIELD(HrdParameters, cpb_cnt_minus1),
        FIELD(HrdParameters, nal_sub_layer_hrd_parameters),
        FIELD(HrdParameters, vcl_sub_layer_hrd_parameters),
    });
    expectEveryFieldCompared<SubLayerHrdParameters>({
        FIELD(SubLayerHrdParameters, bit_rate_value_minus1),
        FIELD(SubLayerHrdParameters, cpb_size_value_minus1),
        FIELD(SubLayerHrdParameters, cpb_size_du_value_minus1),
        FIELD(SubLayerHrdParameters, bit_rate_du_value_minus1), FIELD(SubLayerHrdParameters, cbr_flag),
    });
    expectEveryFieldCompared<ShortTermRefPicSet>({
        FIELD(ShortTermRefPicSet, inter_ref_pic_set_prediction_flag),
        FIELD(ShortTermRefPicSet, abs_delta_rps_minus1), FIELD(ShortTermRefPicSet, use_delta_flag),
        FIELD(ShortTermRefPicSet, used_by_curr_pic_s1_flag),
    });
    expectEveryFieldCompared<VuiParameters>({
        FIELD(VuiParameters, sar_width), FIELD(VuiParameters, chroma_sample_loc_type_top_field),
        FIELD(VuiParameters, log2_max_mv_length_vertical),
    });
    expectEveryFieldCompared<ScalingListData>({
        FIELD(ScalingListData, scaling_list_pred_mode_flag),
        FIELD(ScalingListData, scaling_list_pred_matrix_id_delta),
        FIELD(ScalingListData, scaling_list_dc_coef_minus8),
        FIELD(ScalingListData, scaling_list_delta_coef),
    });
    expectEveryFieldCompared<RefPicListModification>({
        FIELD(RefPicListModification, ref_pic_list_modification_flag_l0),
        FIELD(RefPicListModification, list_entry_l0),
        FIELD(RefPicListModification, ref_pic_list_modification_flag_l1),
        FIELD(RefPicListModification, list_entry_l1),
    });
}

// Guards against a comparison that fails on empty lists or on values that were never parsed.
TEST(StructureEquality, UnfilledRecordEqualsItself)
{
    const HEVC::SPS sps;
    const HEVC::VPS vps;
    const HEVC::PPS pps;
    const HEVC::VuiParameters vui;
    EXPECT_TRUE(sps == sps);
    EXPECT_TRUE(vps == vps);
    EXPECT_TRUE(pps == pps);
    EXPECT_TRUE(vui == vui);
}

TEST(StructureEquality, ArraysOfDifferentLengthDiffer)
{
    HEVC::SPS shorter;
    HEVC::SPS longer;
    // The shorter list is a prefix of the longer and stands on the left. A loop over the left
    // side's two entries alone would find 1 and 2 equal and miss the 3.
    shorter.lt_ref_pic_poc_lsb_sps = {1, 2};
    longer.lt_ref_pic_poc_lsb_sps = {1, 2, 3};
    EXPECT_FALSE(shorter == longer);
    longer.lt_ref_pic_poc_lsb_sps.pop_back();
    EXPECT_TRUE(shorter == longer);
}

TEST(StructureEquality, NestedRecordsDecide)
{
    HEVC::VPS a;
    HEVC::VPS b;
    a.hrd_parameters.resize(2);
    a.hrd_parameters[1].vcl_sub_layer_hrd_parameters.resize(1);
    // The copy below has the same list lengths at each level, so after its last flag goes from 1
    // to 0 only a comparison that descends through all three levels can tell the two apart.
    a.hrd_parameters[1].vcl_sub_layer_hrd_parameters[0].cbr_flag = {0, 1};
    b = a;
    EXPECT_TRUE(a == b);
    b.hrd_parameters[1].vcl_sub_layer_hrd_parameters[0].cbr_flag[1] = 0;
    EXPECT_FALSE(a == b);

    HEVC::SPS c;
    HEVC::SPS d;
    d.vui_parameters.hrd_parameters.low_delay_hrd_flag = {1};
    EXPECT_FALSE(c == d);
    // Resets d to the defaults, so that the VUI difference just tested can't also decide the next
    // comparison.
    d = c;
    d.short_term_ref_pic_set.resize(1);
    // Both sides get one set, which makes the outer lengths equal and leaves the decision to the
    // contents: {3} against an empty list.
    c.short_term_ref_pic_set.resize(1);
    d.short_term_ref_pic_set[0].delta_poc_s0_minus1 = {3};
    EXPECT_FALSE(c == d);
}

}
