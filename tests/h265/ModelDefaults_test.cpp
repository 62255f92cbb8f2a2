/*
 * Checks which values the HEVC model types hold when built and after toDefault, and how they
 * behave when copied, kept in vectors and destroyed. The field tests gather labelled rows of
 * actual and expected values and pass them to expectRows, which compares them all even if some
 * fail. Reset tests first put other values into an object, since a reset of an untouched one would
 * prove nothing. The later tests hold units through base pointers and use dynamic casts to see
 * which class is really there.
 */
#include "h265/Hevc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// One row per default that matters: what, the value found, the value expected.
struct DefaultRow {
    // The text printed when the row fails. Both values are 64-bit signed, so flags, signed fields
    // and sizes share one table. Sizes need a cast in the rows, because a braced initializer
    // refuses the narrowing from an unsigned size.
    std::string what;
    std::int64_t actual;
    std::int64_t expected;
};

// Uses EXPECT_EQ, not ASSERT_EQ, so one wrong default does not hide the rows after it.
void expectRows(const std::vector<DefaultRow>& rows)
{
    for (const auto& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.what;
}

// Folds the three length fields into one number: 3 * 23 = 69 after a reset, 0 in a freshly built
// HrdParameters.
std::int64_t hrdLengthSum(const HEVC::HrdParameters& hrd)
{
    return hrd.initial_cpb_removal_delay_length_minus1 + hrd.au_cpb_removal_delay_length_minus1 +
           hrd.dpb_output_delay_length_minus1;
}

// Adds the sizes of the arrays. Sizes cannot be negative, so a sum of 0 proves that each of them
// is empty. An array added to HrdParameters must be added here too, or its reset goes unchecked.
std::int64_t hrdArrayEntries(const HEVC::HrdParameters& hrd)
{
    return static_cast<std::int64_t>(
        hrd.fixed_pic_rate_general_flag.size() + hrd.fixed_pic_rate_within_cvs_flag.size() +
        hrd.elemental_duration_in_tc_minus1.size() + hrd.low_delay_hrd_flag.size() +
        hrd.cpb_cnt_minus1.size() + hrd.nal_sub_layer_hrd_parameters.size() +
        hrd.vcl_sub_layer_hrd_parameters.size());
}

TEST(ModelDefaults, NalUnitClasses)
{
    // Slice and SEI take their type as an argument, because several type numbers share each class.
    // The parameter sets and AUD have one number each and set it themselves.
    const HEVC::Slice slice(1);
    const HEVC::PPS pps;
    const HEVC::SPS sps;
    const HEVC::VPS vps;
    const HEVC::AUD aud;
    const HEVC::SEI suffixSei(40);
    // The nonzero expectations are the ones that plain zeroing would break. For a stream without
    // video signal information H.265 infers video_format 5 and colour codes 2, all meaning
    // unspecified. A VuiParameters built alone starts at 0, as the next test shows, so building an
    // SPS must also bring its VUI, and the HRD inside that, to the inferred values.
    expectRows({
        {"Slice nal_unit_type", slice.getType(), 1},
        {"Slice m_processFailed", slice.m_processFailed, 0},
        {"Slice pic_output_flag", slice.pic_output_flag, 1},
        {"Slice collocated_from_l0_flag", slice.collocated_from_l0_flag, 1},
        {"Slice PicOrderCntMsb", slice.PicOrderCntMsb, 0},
        {"Slice slice_type", slice.slice_type, 0},
        {"Slice slice_loop_filter_across_slices_enabled_flag",
         slice.slice_loop_filter_across_slices_enabled_flag, 0},
        {"Slice num_entry_point_offsets", slice.num_entry_point_offsets, 0},
        {"Slice slice_reserved_flag entries", static_cast<std::int64_t>(slice.slice_reserved_flag.size()), 0},
        {"Slice entry_point_offset_minus1 entries",
         static_cast<std::int64_t>(slice.entry_point_offset_minus1.size()), 0},
        {"Slice short_term_ref_pic_set num_negative_pics",
         slice.short_term_ref_pic_set.num_negative_pics, 0},
        {"Slice pred_weight_table luma_weight_l0_flag entries",
         static_cast<std::int64_t>(slice.pred_weight_table.luma_weight_l0_flag.size()), 0},
        {"PPS nal_unit_type", pps.getType(), 34},
        {"PPS uniform_spacing_flag", pps.uniform_spacing_flag, 1},
        {"PPS loop_filter_across_tiles_enabled_flag", pps.loop_filter_across_tiles_enabled_flag, 0},
        {"PPS init_qp_minus26", pps.init_qp_minus26, 0},
        {"PPS column_width_minus1 entries", static_cast<std::int64_t>(pps.column_width_minus1.size()), 0},
        {"SPS nal_unit_type", sps.getType(), 33},
        {"SPS vui video_format", sps.vui_parameters.video_format, 5},
        {"SPS vui colour_primaries", sps.vui_parameters.colour_primaries, 2},
        {"SPS vui transfer_characteristics", sps.vui_parameters.transfer_characteristics, 2},
        {"SPS vui matrix_coeffs", sps.vui_parameters.matrix_coeffs, 2},
        {"SPS vui max_bytes_per_pic_denom", sps.vui_parameters.max_bytes_per_pic_denom, 2},
        {"SPS vui max_bits_per_min_cu_denom", sps.vui_parameters.max_bits_per_min_cu_denom, 1},
        {"SPS vui log2_max_mv_length_horizontal", sps.vui_parameters.log2_max_mv_length_horizontal, 15},
        {"SPS vui log2_max_mv_length_vertical", sps.vui_parameters.log2_max_mv_length_vertical, 15},
        {"SPS vui hrd initial_cpb_removal_delay_length_minus1",
         sps.vui_parameters.hrd_parameters.initial_cpb_removal_delay_length_minus1, 23},
        {"SPS vui hrd length fields", hrdLengthSum(sps.vui_parameters.hrd_parameters), 69},
        {"SPS vui hrd tick_divisor_minus2", sps.vui_parameters.hrd_parameters.tick_divisor_minus2, 0},
        {"SPS log2_max_pic_order_cnt_lsb_minus4", sps.log2_max_pic_order_cnt_lsb_minus4, 0},
        {"SPS short_term_ref_pic_set entries", static_cast<std::int64_t>(sps.short_term_ref_pic_set.size()), 0},
        {"SPS profile general_level_idc", sps.profile_tier_level.general_level_idc, 0},
        {"VPS nal_unit_type", vps.getType(), 32},
        {"VPS hrd_parameters entries", static_cast<std::int64_t>(vps.hrd_parameters.size()), 0},
        {"VPS profile general_level_idc", vps.profile_tier_level.general_level_idc, 0},
        {"VPS profile compatibility flag 31", vps.profile_tier_level.general_profile_compatibility_flag[31], 0},
        {"AUD nal_unit_type", aud.getType(), 35},
        {"AUD pic_type", aud.pic_type, 0},
        {"SEI nal_unit_type", suffixSei.getType(), 40},
        {"SEI sei_message entries", static_cast<std::int64_t>(suffixSei.sei_message.size()), 0},
    });
}

// Two states must be told apart: a structure just built is all zero in the checked fields, and
// only toDefault sets the inferred values. Code that builds one of these by itself and needs 5 or
// 23 must call toDefault first.
TEST(ModelDefaults, SubStructuresAreZeroWhenBuiltAndInferredAfterReset)
{
    HEVC::HrdParameters hrd;
    HEVC::VuiParameters vui;
    // The built values are saved before the resets below, because the same two objects are reused
    // and would no longer show them.
    const std::int64_t builtHrdLengths = hrdLengthSum(hrd);
    const std::int64_t builtVideoFormat = vui.video_format;
    hrd.tick_divisor_minus2 = 9;
    hrd.cpb_cnt_minus1 = {1, 2};
    hrd.toDefault();
    vui.motion_vectors_over_pic_boundaries_flag = 1;
    // The array sits one level down, in the HRD of the VUI. It is found empty later only if the
    // VUI reset also resets its nested HRD.
    vui.hrd_parameters.low_delay_hrd_flag = {1};
    vui.toDefault();
    expectRows({
        {"built HrdParameters length fields", builtHrdLengths, 0},
        {"built VuiParameters video_format", builtVideoFormat, 0},
        {"HrdParameters tick_divisor_minus2", hrd.tick_divisor_minus2, 0},
        {"HrdParameters length fields", hrdLengthSum(hrd), 69},
        {"HrdParameters array entries", hrdArrayEntries(hrd), 0},
        {"VuiParameters video_format", vui.video_format, 5},
        {"VuiParameters motion_vectors_over_pic_boundaries_flag",
         vui.motion_vectors_over_pic_boundaries_flag, 0},
        {"VuiParameters hrd length fields", hrdLengthSum(vui.hrd_parameters), 69},
        {"VuiParameters hrd array entries", hrdArrayEntries(vui.hrd_parameters), 0},
    });
}

// Fills scalars, flat arrays and nested arrays with other values, resets, and expects zeros and
// empty arrays. For nested arrays the outer size is what counts: two sub-layers, one with 32 flags
// and one with none, must become no sub-layers at all.
TEST(ModelDefaults, ResetEmptiesTheOtherSubStructures)
{
    HEVC::ProfileTierLevel ptl;
    ptl.general_profile_idc = 1;
    // This array is indexed again after the reset, so the entry stays in place and is set back to
    // 0, unlike the sub-layer arrays, which are emptied.
    ptl.general_profile_compatibility_flag[1] = 1;
    ptl.sub_layer_level_idc = {90, 93};
    ptl.sub_layer_profile_compatibility_flag = {std::vector<std::uint8_t>(32, 1), {}};
    ptl.toDefault();
    HEVC::SubLayerHrdParameters subLayer;
    subLayer.bit_rate_value_minus1 = {1000};
    subLayer.cbr_flag = {1};
    subLayer.toDefault();
    HEVC::ShortTermRefPicSet rps;
    rps.inter_ref_pic_set_prediction_flag = 1;
    rps.num_negative_pics = 2;
    rps.used_by_curr_pic_flag = {1, 0, 1};
    rps.delta_poc_s0_minus1 = {0, 1};
    rps.toDefault();
    HEVC::ScalingListData lists;
    lists.scaling_list_pred_mode_flag = {{1}};
    lists.scaling_list_dc_coef_minus8 = {{-3}};
    lists.toDefault();
    HEVC::RefPicListModification modification;
    modification.ref_pic_list_modification_flag_l1 = 1;
    modification.list_entry_l1 = {0, 1};
    modification.toDefault();
    expectRows({
        {"ProfileTierLevel general_profile_idc", ptl.general_profile_idc, 0},
        {"ProfileTierLevel compatibility flag 1", ptl.general_profile_compatibility_flag[1], 0},
        {"ProfileTierLevel sub-layer entries",
         static_cast<std::int64_t>(ptl.sub_layer_level_idc.size() + ptl.sub_layer_profile_compatibility_flag.size()),
         0},
        {"SubLayerHrdParameters entries",
         static_cast<std::int64_t>(subLayer.bit_rate_value_minus1.size() + subLayer.cbr_flag.size()), 0},
        {"ShortTermRefPicSet inter_ref_pic_set_prediction_flag", rps.inter_ref_pic_set_prediction_flag, 0},
        {"ShortTermRefPicSet num_negative_pics", rps.num_negative_pics, 0},
        {"ShortTermRefPicSet entries",
         static_cast<std::int64_t>(rps.used_by_curr_pic_flag.size() + rps.delta_poc_s0_minus1.size()), 0},
        {"ScalingListData entries",
         static_cast<std::int64_t>(lists.scaling_list_pred_mode_flag.size() +
                                   lists.scaling_list_dc_coef_minus8.size()),
         0},
        {"RefPicListModification flag l1", modification.ref_pic_list_modification_flag_l1, 0},
        {"RefPicListModification entries", static_cast<std::int64_t>(modification.list_entry_l1.size()), 0},
    });
}

TEST(ModelDefaults, PredWeightTableResetEmptiesEveryList)
{
    HEVC::PredWeightTable table;
    table.luma_log2_weight_denom = 7;
    table.delta_chroma_log2_weight_denom = -3;
    // Gives every list three entries, so a list that toDefault forgets adds 3 to the sum below.
    // Negative values go only into lists of signed elements.
    for (int i = 0; i < 3; ++i) {
        table.luma_weight_l0_flag.push_back(1);
        table.chroma_weight_l0_flag.push_back(1);
        table.delta_luma_weight_l0.push_back(-i);
        table.luma_offset_l0.push_back(i);
        table.delta_chroma_weight_l0.push_back({i, -i});
        table.delta_chroma_offset_l0.push_back({-i, i});
        table.luma_weight_l1_flag.push_back(1);
        table.chroma_weight_l1_flag.push_back(1);
        table.delta_luma_weight_l1.push_back(i);
        table.luma_offset_l1.push_back(-i);
        table.delta_chroma_weight_l1.push_back({i, i});
        table.delta_chroma_offset_l1.push_back({-i, -i});
    }
    table.toDefault();
    // Sizes are unsigned and cannot cancel each other, so a total of 0 means that all the lists
    // are empty. A list left out of this sum would go unchecked.
    const std::size_t entries =
        table.luma_weight_l0_flag.size() + table.chroma_weight_l0_flag.size() +
        table.delta_luma_weight_l0.size() + table.luma_offset_l0.size() +
        table.delta_chroma_weight_l0.size() + table.delta_chroma_offset_l0.size() +
        table.luma_weight_l1_flag.size() + table.chroma_weight_l1_flag.size() +
        table.delta_luma_weight_l1.size() + table.luma_offset_l1.size() +
        table.delta_chroma_weight_l1.size() + table.delta_chroma_offset_l1.size();
    EXPECT_EQ(entries, 0u);
    EXPECT_EQ(table.luma_log2_weight_denom, 0u);
    EXPECT_EQ(table.delta_chroma_log2_weight_denom, 0);
}

TEST(ModelDefaults, SeiPayloadResets)
{
    HEVC::BufferingPeriod period;
    // The first three fields set here survive toDefault, while the later ones are cleared. Whoever
    // reuses a BufferingPeriod must therefore write these three again, or the values of the
    // previous message remain.
    period.bp_seq_parameter_set_id = 3;
    period.concatenation_flag = 1;
    period.au_cpb_removal_delay_delta_minus1 = 17;
    period.irap_cpb_params_present_flag = 1;
    period.cpb_delay_offset = 5;
    period.dpb_delay_offset = 6;
    period.nal_initial_cpb_removal_delay = {1, 2};
    period.vcl_initial_alt_cpb_removal_offset = {3};
    period.toDefault();

    HEVC::PicTiming timing;
    timing.pic_struct = 7;
    timing.num_decoding_units_minus1 = 2;
    timing.num_nalus_in_du_minus1 = {1, 1, 1};
    timing.du_cpb_removal_delay_increment_minus1 = {4, 4, 0};
    timing.toDefault();

    HEVC::MasteringDisplayInfo mastering;
    mastering.display_primaries_x = {1, 2, 3};
    // The unit in H.265 is 0.0001 candela per square metre, so 10000000 stands for 1000. The value
    // does not fit in 16 bits.
    mastering.max_display_mastering_luminance = 10000000;
    mastering.toDefault();

    // The rows marked as kept fix the partial reset: 3, 1 and 17 must still be there. The other
    // rows expect 0 or an empty array.
    expectRows({
        {"BufferingPeriod bp_seq_parameter_set_id kept", period.bp_seq_parameter_set_id, 3},
        {"BufferingPeriod concatenation_flag kept", period.concatenation_flag, 1},
        {"BufferingPeriod au_cpb_removal_delay_delta_minus1 kept",
         period.au_cpb_removal_delay_delta_minus1, 17},
        {"BufferingPeriod irap_cpb_params_present_flag", period.irap_cpb_params_present_flag, 0},
        {"BufferingPeriod cpb_delay_offset", period.cpb_delay_offset, 0},
        {"BufferingPeriod dpb_delay_offset", period.dpb_delay_offset, 0},
        {"BufferingPeriod nal entries", static_cast<std::int64_t>(period.nal_initial_cpb_removal_delay.size()), 0},
        {"BufferingPeriod vcl entries",
         static_cast<std::int64_t>(period.vcl_initial_alt_cpb_removal_offset.size()), 0},
        {"PicTiming pic_struct", timing.pic_struct, 0},
        {"PicTiming num_decoding_units_minus1", timing.num_decoding_units_minus1, 0},
        {"PicTiming entries",
         static_cast<std::int64_t>(timing.num_nalus_in_du_minus1.size() +
                                   timing.du_cpb_removal_delay_increment_minus1.size()),
         0},
        {"MasteringDisplayInfo display_primaries_x[2]", mastering.display_primaries_x[2], 0},
        {"MasteringDisplayInfo max luminance", mastering.max_display_mastering_luminance, 0},
    });
}

TEST(ModelDefaults, EveryPayloadFieldStartsAtZero)
{
    // Nothing calls toDefault here, so the zeros must come from construction alone. A const object
    // without an initializer does not even compile if its class would leave a plain field unset
    // and has no constructor of its own.
    const HEVC::ToneMapping tone;
    const HEVC::ColourRemappingInfo remap;
    const HEVC::TimeCode timeCode;
    const HEVC::UserDataUnregistered userData;
    const HEVC::SeiMessage message;
    // For fixed arrays the last element is read, such as [2][2] or byte 15, so an initialization
    // that covers only the beginning would be noticed. The payload row turns the pointer test into
    // 0 or 1 and expects 0, no payload.
    expectRows({
        {"ToneMapping tone_map_model_id", tone.tone_map_model_id, 0},
        {"ToneMapping extended_white_level_code_value", tone.extended_white_level_code_value, 0},
        {"ColourRemappingInfo colour_remap_output_bit_depth", remap.colour_remap_output_bit_depth, 0},
        {"ColourRemappingInfo colour_remap_coeffs[2][2]", remap.colour_remap_coeffs[2][2], 0},
        {"ColourRemappingInfo post_lut_num_val_minus1[2]", remap.post_lut_num_val_minus1[2], 0},
        {"TimeCode num_clock_ts", timeCode.num_clock_ts, 0},
        {"TimeCode time_offset_value entries", static_cast<std::int64_t>(timeCode.time_offset_value.size()), 0},
        {"UserDataUnregistered uuid byte 15", userData.uuid_iso_iec_11578[15], 0},
        {"SeiMessage num_payload_type_ff_bytes", message.num_payload_type_ff_bytes, 0},
        {"SeiMessage last_payload_size_byte", message.last_payload_size_byte, 0},
        {"SeiMessage has a payload", message.sei_payload != nullptr, 0},
    });
}

TEST(ModelValues, SignedElementsKeepTheirSign)
{
    HEVC::ScalingListData lists;
    lists.scaling_list_dc_coef_minus8 = {{-7}};
    // H.265 allows -128 to 127 for this element, so this is its lowest value. An element type that
    // lost the sign would read as a positive number and fail the comparison with 0.
    lists.scaling_list_delta_coef = {{{-128}}};
    HEVC::TimeCode timeCode;
    timeCode.time_offset_value = {-1};
    HEVC::SOPDescription sop;
    // The picture order count of a described picture may lie before that of the one preceding it,
    // so these deltas need a sign as well.
    sop.sop_poc_delta = {0, -4};
    EXPECT_LT(lists.scaling_list_dc_coef_minus8[0][0], 0);
    EXPECT_LT(lists.scaling_list_delta_coef[0][0][0], 0);
    EXPECT_LT(timeCode.time_offset_value[0], 0);
    EXPECT_LT(sop.sop_poc_delta[1], 0);
}

TEST(ModelCopies, CopiesAreIndependentValues)
{
    HEVC::ShortTermRefPicSet original;
    original.delta_poc_s0_minus1 = {0, 1};
    // The copy is then changed in two ways, by overwriting an element and by growing another list.
    // If the two objects shared storage, at least one change would show in the original.
    HEVC::ShortTermRefPicSet copy = original;
    copy.delta_poc_s0_minus1[0] = 9;
    copy.used_by_curr_pic_s0_flag.push_back(1);
    EXPECT_EQ(original.delta_poc_s0_minus1, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_TRUE(original.used_by_curr_pic_s0_flag.empty());
}

TEST(ModelCopies, GrowingAnArrayOfRecordsKeepsEarlierRecords)
{
    std::vector<HEVC::HrdParameters> list;
    // A hundred insertions make the vector reallocate several times, and each time the earlier
    // records are copied or moved. Every record carries its own index i in an outer and a nested
    // array, so a lost or mixed-up one is recognised.
    for (std::uint32_t i = 0; i < 100; ++i) {
        HEVC::HrdParameters hrd;
        hrd.toDefault();
        hrd.cpb_cnt_minus1 = {i};
        // toDefault leaves this array empty, so it must be given an element before [0] is used.
        hrd.nal_sub_layer_hrd_parameters.resize(1);
        hrd.nal_sub_layer_hrd_parameters[0].bit_rate_value_minus1 = {i, i + 1};
        list.push_back(hrd);
    }
    for (std::uint32_t i = 0; i < list.size(); ++i) {
        // ASSERT_EQ ends the test at the first wrong record, so a broken copy does not print up to
        // 300 failures.
        ASSERT_EQ(list[i].cpb_cnt_minus1, (std::vector<std::uint32_t>{i}));
        ASSERT_EQ(list[i].nal_sub_layer_hrd_parameters[0].bit_rate_value_minus1,
                  (std::vector<std::uint32_t>{i, i + 1}));
        ASSERT_EQ(list[i].dpb_output_delay_length_minus1, 23);
    }
}

TEST(ModelUnits, ClassFollowsTheUnitType)
{
    // Both units are held as NALUnit pointers, so only the dynamic casts tell their classes apart.
    // End of sequence, type 36, has no class of its own and is a plain NALUnit, while a suffix SEI
    // must still be found as SEI.
    std::shared_ptr<HEVC::NALUnit> endOfSequence = std::make_shared<HEVC::NALUnit>(36);
    std::shared_ptr<HEVC::NALUnit> suffixSei = std::make_shared<HEVC::SEI>(40);
    EXPECT_EQ(std::dynamic_pointer_cast<HEVC::Slice>(endOfSequence), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<HEVC::SEI>(endOfSequence), nullptr);
    EXPECT_EQ(endOfSequence->getType(), 36u);
    ASSERT_NE(std::dynamic_pointer_cast<HEVC::SEI>(suffixSei), nullptr);
    EXPECT_EQ(suffixSei->getType(), 40u);
}

TEST(ModelUnits, DestroyingThroughTheBaseReleasesEverything)
{
    auto sps = std::make_shared<HEVC::SPS>();
    sps->short_term_ref_pic_set.resize(3);
    sps->short_term_ref_pic_set[2].delta_poc_s1_minus1 = {1, 2, 3};
    sps->vui_parameters.hrd_parameters.vcl_sub_layer_hrd_parameters.resize(2);
    sps->scaling_list_data.scaling_list_delta_coef = {{{1, 2}}};
    // The unit now has two owners, and the watcher does not count as one. It expires only after
    // both sps and unit are reset.
    std::shared_ptr<HEVC::NALUnit> unit = sps;
    std::weak_ptr<HEVC::NALUnit> watcher = unit;
    sps.reset();
    unit.reset();
    EXPECT_TRUE(watcher.expired());

    // A raw owner through the base pointer: the leak checker sees a missed array.
    std::unique_ptr<HEVC::NALUnit> slice(new HEVC::Slice(19));
    // The array allocates memory of its own, so a destructor that is skipped leaves something
    // behind to detect. The static cast is valid because the object was created as a Slice just
    // above.
    static_cast<HEVC::Slice*>(slice.get())->entry_point_offset_minus1 = {1, 2, 3};
    slice.reset();
}

// copyNALUnit returns a base pointer, so each copy is cast back to see its class. Slice, SPS, VPS
// and PPS keep theirs with all derived fields. Any derived class without such treatment, like AUD
// here, comes back as a plain unit with only its base part.
TEST(ModelUnits, CopyFunctionKeepsTheClassOfParameterSetsAndSlices)
{
    HEVC::Slice slice(20);
    // These values differ from the defaults, so a newly built Slice of the same type would not
    // pass for a copy. m_processFailed must be carried over too.
    slice.m_processFailed = true;
    slice.slice_qp_delta = -5;
    slice.entry_point_offset_minus1 = {4};
    const auto sliceCopy = std::dynamic_pointer_cast<HEVC::Slice>(HEVC::copyNALUnit(slice));
    ASSERT_NE(sliceCopy, nullptr);
    EXPECT_TRUE(sliceCopy->m_processFailed);
    EXPECT_EQ(sliceCopy->slice_qp_delta, -5);
    EXPECT_EQ(sliceCopy->entry_point_offset_minus1, (std::vector<std::uint32_t>{4}));

    HEVC::SPS sps;
    // The width sets this SPS apart from a default one, so the equality below cannot hold for a
    // copy that lost its fields.
    sps.pic_width_in_luma_samples = 1920;
    const auto spsCopy = std::dynamic_pointer_cast<HEVC::SPS>(HEVC::copyNALUnit(sps));
    ASSERT_NE(spsCopy, nullptr);
    EXPECT_EQ(*spsCopy, sps);
    EXPECT_NE(std::dynamic_pointer_cast<HEVC::VPS>(HEVC::copyNALUnit(HEVC::VPS())), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<HEVC::PPS>(HEVC::copyNALUnit(HEVC::PPS())), nullptr);

    HEVC::AUD aud;
    aud.pic_type = 2;
    const auto audCopy = HEVC::copyNALUnit(aud);
    EXPECT_EQ(audCopy->getType(), 35u);
    // The copy keeps type 35 but is no longer an AUD, so pic_type is gone. Callers cannot cast
    // such a copy back.
    EXPECT_EQ(std::dynamic_pointer_cast<HEVC::AUD>(audCopy), nullptr);

    // A plain unit that carries a parameter-set type stays plain.
    const HEVC::NALUnit plain(33);
    // The copy follows the real class of the object and not its type number. Choosing by type 33
    // would treat this plain unit as an SPS and read fields that it does not have.
    const auto plainCopy = HEVC::copyNALUnit(plain);
    EXPECT_EQ(plainCopy->getType(), 33u);
    EXPECT_EQ(std::dynamic_pointer_cast<HEVC::SPS>(plainCopy), nullptr);
}

}
