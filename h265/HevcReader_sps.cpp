// seq_parameter_set_rbsp( ) with scaling_list_data( ), st_ref_pic_set( ) and
// vui_parameters( ), first edition of H.265.
#include "h265/HevcReader.h"

#include "h265/HevcLimits.h"

#include <algorithm>

namespace {

// H.265 7.4.3.2.1: log2_max_pic_order_cnt_lsb_minus4 lies in 0 to 12.
constexpr std::uint32_t kMaxLog2MaxPocLsbMinus4 = 12;
// Upper bound for num_short_term_ref_pic_sets, checked in parseSps before the vector of sets is
// sized from that count.
constexpr std::uint64_t kMaxShortTermRefPicSets = 64;
// Upper bound for the SPS list of long-term reference pictures. At the widest LSB field, 16 bits,
// a full list takes 32 * 17 = 544 bits.
constexpr std::uint64_t kMaxLongTermRefPicsSps = 32;
// A reference picture set holds at most one DPB's worth of pictures per
// direction: sps_max_dec_pic_buffering_minus1 is at most 15.
constexpr std::uint64_t kMaxPicsPerDirection = 16;
// Two directions of 16 pictures give 32. A predicted set carries one flag entry more than its
// reference set has pictures, so parseShortTermRefPicSet allows 33 entries.
constexpr std::uint64_t kMaxDeltaPocs = 2 * kMaxPicsPerDirection;
constexpr std::uint32_t kExtendedSar = 255;

// The cast keeps the low 8 bits only, so bits must be at most 8. Wider fields go through readBits
// directly.
std::uint8_t readU8(BitstreamReader& reader, std::uint64_t bits)
{
    return static_cast<std::uint8_t>(reader.readBits(bits));
}

// Gives the bound that parseShortTermRefPicSet applies to each direction of an explicit set: the
// DPB size minus 1 of the highest sub-layer. With sps_max_sub_layers_minus1 = 2 and buffering
// values {0, 0, 4} the result is 4.
std::uint64_t dpbLimit(const HEVC::SPS& sps)
{
    const auto& buffering = sps.sps_max_dec_pic_buffering_minus1;
    // The index test covers an SPS whose buffering list is still empty or too short. The limit is
    // then 0, so a set with one or more pictures in either direction is reported as a violation.
    return sps.sps_max_sub_layers_minus1 < buffering.size() ? buffering[sps.sps_max_sub_layers_minus1] : 0;
}

// Tells how many entries a later set needs when it is predicted from this one. An explicit set
// stores its picture counts, while a predicted set has only flags, so its entries have to be
// counted.
std::uint64_t numDeltaPocs(const HEVC::ShortTermRefPicSet& set)
{
    // Widening before the addition keeps two large 32-bit counts from wrapping to a small sum. A
    // set that failed its limit check still holds such counts.
    if (!set.inter_ref_pic_set_prediction_flag)
        return std::uint64_t{set.num_negative_pics} + set.num_positive_pics;
    std::uint64_t count = 0;
    // Taking the shorter list keeps both indexes in range. A predicted set that failed before its
    // flags were sized has two empty lists and counts as 0.
    const std::size_t entries = std::min(set.used_by_curr_pic_flag.size(), set.use_delta_flag.size());
    for (std::size_t j = 0; j < entries; ++j)
        count += (set.used_by_curr_pic_flag[j] || set.use_delta_flag[j]) ? 1 : 0;
    return count;
}

// Reads one direction of an explicit set. Each delta is followed directly by its used flag, so the
// two lists are filled in one loop and entry i of both describes the same picture.
void readDeltaPocs(BitstreamReader& reader, std::uint32_t count, std::vector<std::uint32_t>& deltas,
                   std::vector<std::uint8_t>& used)
{
    // The shortest ue(v) code is 1 bit and the flag adds another, so an entry takes at least 2
    // bits. The fixed cap of 16 matters as well, because the limit from dpbLimit is itself a value
    // read from the stream.
    HEVC::requireEntries(reader, count, kMaxPicsPerDirection, 2);
    deltas.assign(count, 0);
    used.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        deltas[i] = reader.readUE();
        used[i] = readU8(reader, 1);
    }
}

}

// Entry point for an SPS unit. It ties the checks object to this SPS and leaves the reading to
// parseSps, which needs only references.
void HevcReader::processSPS(const std::shared_ptr<HEVC::SPS>& sps, BitstreamReader& reader, bool partial)
{
    UnitChecks checks(*this, sps);
    parseSps(*sps, reader, partial, checks);
}

// Fills the SPS strictly in bitstream order, since the presence and width of later fields depend
// on earlier ones. With partial set it stops after scaling_list_enabled_flag, and the remaining
// members keep the values they had on entry.
void HevcReader::parseSps(HEVC::SPS& sps, BitstreamReader& reader, bool partial, HEVC::SyntaxChecks& checks)
{
    sps.sps_video_parameter_set_id = readU8(reader, 4);
    sps.sps_max_sub_layers_minus1 = readU8(reader, 3);
    sps.sps_temporal_id_nesting_flag = readU8(reader, 1);
    sps.profile_tier_level = processProfileTierLevel(sps.sps_max_sub_layers_minus1, reader);
    sps.sps_seq_parameter_set_id = reader.readUE();
    sps.chroma_format_idc = reader.readUE();
    // The flag is in the stream only for chroma_format_idc 3. Reading it for another format would
    // shift every following field by one bit.
    sps.separate_colour_plane_flag = sps.chroma_format_idc == 3 ? readU8(reader, 1) : 0;
    sps.pic_width_in_luma_samples = reader.readUE();
    sps.pic_height_in_luma_samples = reader.readUE();
    sps.conformance_window_flag = readU8(reader, 1);
    if (sps.conformance_window_flag) {
        sps.conf_win_left_offset = reader.readUE();
        sps.conf_win_right_offset = reader.readUE();
        sps.conf_win_top_offset = reader.readUE();
        sps.conf_win_bottom_offset = reader.readUE();
    }
    sps.bit_depth_luma_minus8 = reader.readUE();
    sps.bit_depth_chroma_minus8 = reader.readUE();
    sps.log2_max_pic_order_cnt_lsb_minus4 = reader.readUE();
    // Wider picture order counts would make every later shift undefined.
    HEVC::requireAtMost(reader, sps.log2_max_pic_order_cnt_lsb_minus4, kMaxLog2MaxPocLsbMinus4);

    sps.sps_sub_layer_ordering_info_present_flag = readU8(reader, 1);
    // The 3-bit field gives 0 to 7, so there are 1 to 8 sub-layers.
    const std::size_t subLayers = std::size_t{sps.sps_max_sub_layers_minus1} + 1;
    sps.sps_max_dec_pic_buffering_minus1.assign(subLayers, 0);
    sps.sps_max_num_reorder_pics.assign(subLayers, 0);
    sps.sps_max_latency_increase_plus1.assign(subLayers, 0);
    // Without per-sub-layer info the stream holds one triple, stored at the last index while the
    // lower entries stay 0. With 3 sub-layers the loop starts at 2 and runs once. The last entry
    // is the one dpbLimit uses, so this loop has to run before the reference picture sets are
    // parsed.
    for (std::size_t i = sps.sps_sub_layer_ordering_info_present_flag ? 0 : subLayers - 1; i < subLayers; ++i) {
        sps.sps_max_dec_pic_buffering_minus1[i] = reader.readUE();
        sps.sps_max_num_reorder_pics[i] = reader.readUE();
        sps.sps_max_latency_increase_plus1[i] = reader.readUE();
    }
    sps.log2_min_luma_coding_block_size_minus3 = reader.readUE();
    sps.log2_diff_max_min_luma_coding_block_size = reader.readUE();
    sps.log2_min_luma_transform_block_size_minus2 = reader.readUE();
    sps.log2_diff_max_min_luma_transform_block_size = reader.readUE();
    sps.max_transform_hierarchy_depth_inter = reader.readUE();
    sps.max_transform_hierarchy_depth_intra = reader.readUE();
    sps.scaling_list_enabled_flag = readU8(reader, 1);
    // The reader is left in the middle of the SPS here, so a caller asking for a partial parse
    // can't go on to read trailing syntax from it.
    if (partial)
        return;

    if (sps.scaling_list_enabled_flag) {
        sps.sps_scaling_list_data_present_flag = readU8(reader, 1);
        if (sps.sps_scaling_list_data_present_flag)
            sps.scaling_list_data = processScalingListData(reader);
    }
    sps.amp_enabled_flag = readU8(reader, 1);
    sps.sample_adaptive_offset_enabled_flag = readU8(reader, 1);
    sps.pcm_enabled_flag = readU8(reader, 1);
    if (sps.pcm_enabled_flag) {
        sps.pcm_sample_bit_depth_luma_minus1 = readU8(reader, 4);
        sps.pcm_sample_bit_depth_chroma_minus1 = readU8(reader, 4);
        sps.log2_min_pcm_luma_coding_block_size_minus3 = reader.readUE();
        sps.log2_diff_max_min_pcm_luma_coding_block_size = reader.readUE();
        sps.pcm_loop_filter_disabled_flag = readU8(reader, 1);
    }

    sps.num_short_term_ref_pic_sets = reader.readUE();
    // A set takes at least 1 bit, so the count is weighed against the data as well as against 64
    // before memory is taken for it.
    HEVC::requireEntries(reader, sps.num_short_term_ref_pic_sets, kMaxShortTermRefPicSets, 1);
    // All entries exist before the first is parsed. The vector keeps its size while
    // parseShortTermRefPicSet holds a reference to it, and a set can look back at the finished
    // ones before it.
    sps.short_term_ref_pic_set.assign(sps.num_short_term_ref_pic_sets, HEVC::ShortTermRefPicSet{});
    for (std::size_t i = 0; i < sps.num_short_term_ref_pic_sets; ++i) {
        // A failed set is kept; the parse goes on from where the reader stands.
        bool failed = false;
        sps.short_term_ref_pic_set[i] = parseShortTermRefPicSet(i, sps.num_short_term_ref_pic_sets,
                                                                sps.short_term_ref_pic_set, sps, reader, checks, failed);
    }

    sps.long_term_ref_pics_present_flag = readU8(reader, 1);
    if (sps.long_term_ref_pics_present_flag) {
        sps.num_long_term_ref_pics_sps = reader.readUE();
        // The LSB field has the width of the picture order count LSBs. The earlier check against
        // 12 keeps it within 4 to 16 bits.
        const std::uint32_t lsbBits = sps.log2_max_pic_order_cnt_lsb_minus4 + 4;
        // An entry is the LSB value plus a one-bit flag. For log2_max_pic_order_cnt_lsb_minus4 = 4
        // that is 8 + 1 = 9 bits.
        HEVC::requireEntries(reader, sps.num_long_term_ref_pics_sps, kMaxLongTermRefPicsSps, lsbBits + 1);
        sps.lt_ref_pic_poc_lsb_sps.assign(sps.num_long_term_ref_pics_sps, 0);
        sps.used_by_curr_pic_lt_sps_flag.assign(sps.num_long_term_ref_pics_sps, 0);
        for (std::size_t i = 0; i < sps.num_long_term_ref_pics_sps; ++i) {
            sps.lt_ref_pic_poc_lsb_sps[i] = reader.readBits(lsbBits);
            sps.used_by_curr_pic_lt_sps_flag[i] = readU8(reader, 1);
        }
    }
    sps.sps_temporal_mvp_enabled_flag = readU8(reader, 1);
    sps.strong_intra_smoothing_enabled_flag = readU8(reader, 1);
    sps.vui_parameters_present_flag = readU8(reader, 1);
    if (sps.vui_parameters_present_flag)
        sps.vui_parameters = processVuiParameters(sps.sps_max_sub_layers_minus1, reader);
    sps.sps_extension_flag = readU8(reader, 1);
}

// Keeps the scaling list syntax as coded: prediction deltas and coefficient differences are stored
// as read, and no final matrix is worked out here.
HEVC::ScalingListData HevcReader::processScalingListData(BitstreamReader& reader)
{
    constexpr std::size_t kSizes = 4;
    HEVC::ScalingListData data;
    data.toDefault();
    data.scaling_list_pred_mode_flag.resize(kSizes);
    data.scaling_list_pred_matrix_id_delta.resize(kSizes);
    // DC coefficients are coded only for sizeId 2 and 3, so this list has two rows and is indexed
    // by sizeId - 2.
    data.scaling_list_dc_coef_minus8.resize(2);
    data.scaling_list_delta_coef.resize(kSizes);
    for (std::size_t sizeId = 0; sizeId < kSizes; ++sizeId) {
        // sizeId 3 has H.265's matrices 0 and 3 only, kept at 0 and 1.
        const std::size_t matrices = sizeId == 3 ? 2 : 6;
        data.scaling_list_pred_mode_flag[sizeId].assign(matrices, 0);
        data.scaling_list_pred_matrix_id_delta[sizeId].assign(matrices, 0);
        data.scaling_list_delta_coef[sizeId].assign(matrices, {});
        if (sizeId >= 2)
            data.scaling_list_dc_coef_minus8[sizeId - 2].assign(matrices, 0);
        // The shift gives 16, 64, 256 and 1024 for the four sizes, and the cap turns that into 16,
        // 64, 64 and 64 coded coefficients.
        const std::size_t coefNum = std::min<std::size_t>(64, std::size_t{1} << (4 + 2 * sizeId));
        for (std::size_t matrixId = 0; matrixId < matrices; ++matrixId) {
            data.scaling_list_pred_mode_flag[sizeId][matrixId] = readU8(reader, 1);
            // A cleared flag means the matrix is predicted from another one. Only the delta is
            // coded then, and the coefficient list of this matrix stays empty.
            if (!data.scaling_list_pred_mode_flag[sizeId][matrixId]) {
                data.scaling_list_pred_matrix_id_delta[sizeId][matrixId] = reader.readUE();
                continue;
            }
            if (sizeId > 1)
                data.scaling_list_dc_coef_minus8[sizeId - 2][matrixId] = reader.readSE();
            auto& coefficients = data.scaling_list_delta_coef[sizeId][matrixId];
            coefficients.resize(coefNum);
            for (auto& coefficient : coefficients)
                coefficient = reader.readSE();
        }
    }
    return data;
}

// Entry point for callers that have a finished SPS and a unit of their own. Violations are
// recorded against that unit, and the failed result is dropped, so the returned set alone doesn't
// tell that parsing stopped early.
HEVC::ShortTermRefPicSet HevcReader::processShortTermRefPicSet(std::uint64_t stRpsIdx,
                                                               std::uint64_t num_short_term_ref_pic_sets,
                                                               const std::vector<HEVC::ShortTermRefPicSet>& sets,
                                                               const std::shared_ptr<HEVC::SPS>& sps,
                                                               BitstreamReader& reader,
                                                               const std::shared_ptr<HEVC::NALUnit>& unit)
{
    UnitChecks checks(*this, unit);
    bool failed = false;
    return parseShortTermRefPicSet(stRpsIdx, num_short_term_ref_pic_sets, sets, *sps, reader, checks, failed);
}

// Reads one set, either predicted from an earlier set or with explicit deltas. On a violation it
// sets failed, reports the value with its allowed range and returns what was read so far, leaving
// the rest of the set unread.
HEVC::ShortTermRefPicSet HevcReader::parseShortTermRefPicSet(std::uint64_t stRpsIdx,
                                                             std::uint64_t num_short_term_ref_pic_sets,
                                                             const std::vector<HEVC::ShortTermRefPicSet>& sets,
                                                             const HEVC::SPS& sps, BitstreamReader& reader,
                                                             HEVC::SyntaxChecks& checks, bool& failed)
{
    HEVC::ShortTermRefPicSet set;
    set.toDefault();
    failed = false;
    // Set 0 has no earlier set to be predicted from, so the stream has no flag for it.
    if (stRpsIdx != 0)
        set.inter_ref_pic_set_prediction_flag = readU8(reader, 1);

    if (set.inter_ref_pic_set_prediction_flag) {
        // An index equal to the number of SPS sets means a set coded outside the SPS list. Only
        // such a set says how far back its reference lies.
        if (stRpsIdx == num_short_term_ref_pic_sets)
            set.delta_idx_minus1 = reader.readUE();
        set.delta_rps_sign = readU8(reader, 1);
        set.abs_delta_rps_minus1 = reader.readUE();
        // Unsigned on purpose: an index below 0 wraps and fails the test below.
        const std::uint64_t refRpsIdx = stRpsIdx - (std::uint64_t{set.delta_idx_minus1} + 1);
        if (refRpsIdx >= sets.size()) {
            failed = true;
            checks.violated({HEVC::SyntaxCheck::StRpsRefIndex, static_cast<std::int64_t>(refRpsIdx), 0,
                             static_cast<std::int64_t>(sets.size())});
            return set;
        }
        // There is one entry for each picture of the reference set and one for the reference
        // picture position itself: a reference with 2 negative and 1 positive pictures gives 4.
        const std::uint64_t entries = numDeltaPocs(sets[refRpsIdx]) + 1;
        HEVC::requireEntries(reader, entries, kMaxDeltaPocs + 1, 1);
        set.used_by_curr_pic_flag.assign(entries, 0);
        // use_delta_flag is coded only when the used flag is 0. Starting from 1 supplies the
        // inferred value for the entries that skip it.
        set.use_delta_flag.assign(entries, 1);
        for (std::size_t j = 0; j < entries; ++j) {
            set.used_by_curr_pic_flag[j] = readU8(reader, 1);
            if (!set.used_by_curr_pic_flag[j])
                set.use_delta_flag[j] = readU8(reader, 1);
        }
        return set;
    }

    set.num_negative_pics = reader.readUE();
    set.num_positive_pics = reader.readUE();
    // Both counts are tested before any delta is read, so a set that breaks the limit leaves its
    // delta and flag lists unfilled.
    const std::uint64_t limit = dpbLimit(sps);
    if (set.num_negative_pics > limit) {
        failed = true;
        checks.violated({HEVC::SyntaxCheck::StRpsNegativePics, set.num_negative_pics, 0,
                         static_cast<std::int64_t>(limit)});
        return set;
    }
    if (set.num_positive_pics > limit) {
        failed = true;
        checks.violated({HEVC::SyntaxCheck::StRpsPositivePics, set.num_positive_pics, 0,
                         static_cast<std::int64_t>(limit)});
        return set;
    }
    // The negative direction is coded in full before the positive one, so these two calls can't be
    // swapped.
    readDeltaPocs(reader, set.num_negative_pics, set.delta_poc_s0_minus1, set.used_by_curr_pic_s0_flag);
    readDeltaPocs(reader, set.num_positive_pics, set.delta_poc_s1_minus1, set.used_by_curr_pic_s1_flag);
    return set;
}

// Reads the VUI in bitstream order. Fields whose absence has a defined meaning get their inferred
// value first and are overwritten only when the stream carries them.
HEVC::VuiParameters HevcReader::processVuiParameters(std::uint8_t sps_max_sub_layers_minus1, BitstreamReader& reader)
{
    HEVC::VuiParameters vui;
    vui.toDefault();
    vui.aspect_ratio_idc = 0;
    vui.sar_width = 0;
    vui.sar_height = 0;
    vui.aspect_ratio_info_present_flag = readU8(reader, 1);
    if (vui.aspect_ratio_info_present_flag) {
        vui.aspect_ratio_idc = readU8(reader, 8);
        // Only this value is followed by an explicit width and height. For the others both stay 0
        // and the ratio has to be taken from aspect_ratio_idc.
        if (vui.aspect_ratio_idc == kExtendedSar) {
            vui.sar_width = static_cast<std::uint16_t>(reader.readBits(16));
            vui.sar_height = static_cast<std::uint16_t>(reader.readBits(16));
        }
    }
    vui.overscan_info_present_flag = readU8(reader, 1);
    if (vui.overscan_info_present_flag)
        vui.overscan_appropriate_flag = readU8(reader, 1);

    // These are the values H.265 infers when the signal type is absent. They are set before the
    // flag is read because the colour description can be missing even when the video format is
    // present.
    vui.video_format = 5;
    vui.video_full_range_flag = 0;
    vui.colour_primaries = 2;
    vui.transfer_characteristics = 2;
    vui.matrix_coeffs = 2;
    vui.video_signal_type_present_flag = readU8(reader, 1);
    if (vui.video_signal_type_present_flag) {
        vui.video_format = readU8(reader, 3);
        vui.video_full_range_flag = readU8(reader, 1);
        vui.colour_description_present_flag = readU8(reader, 1);
        if (vui.colour_description_present_flag) {
            vui.colour_primaries = readU8(reader, 8);
            vui.transfer_characteristics = readU8(reader, 8);
            vui.matrix_coeffs = readU8(reader, 8);
        }
    }

    vui.chroma_sample_loc_type_top_field = 0;
    vui.chroma_sample_loc_type_bottom_field = 0;
    vui.chroma_loc_info_present_flag = readU8(reader, 1);
    if (vui.chroma_loc_info_present_flag) {
        vui.chroma_sample_loc_type_top_field = reader.readUE();
        vui.chroma_sample_loc_type_bottom_field = reader.readUE();
    }
    vui.neutral_chroma_indication_flag = readU8(reader, 1);
    vui.field_seq_flag = readU8(reader, 1);
    vui.frame_field_info_present_flag = readU8(reader, 1);
    vui.default_display_window_flag = readU8(reader, 1);
    if (vui.default_display_window_flag) {
        vui.def_disp_win_left_offset = reader.readUE();
        vui.def_disp_win_right_offset = reader.readUE();
        vui.def_disp_win_top_offset = reader.readUE();
        vui.def_disp_win_bottom_offset = reader.readUE();
    }

    vui.vui_timing_info_present_flag = readU8(reader, 1);
    if (vui.vui_timing_info_present_flag) {
        vui.vui_num_units_in_tick = reader.readBits(32);
        vui.vui_time_scale = reader.readBits(32);
        vui.vui_poc_proportional_to_timing_flag = readU8(reader, 1);
        if (vui.vui_poc_proportional_to_timing_flag)
            vui.vui_num_ticks_poc_diff_one_minus1 = reader.readUE();
        vui.vui_hrd_parameters_present_flag = readU8(reader, 1);
        // The HRD part sits inside the timing info, so it is never read without it. The VUI form
        // always has the common part, hence the fixed true.
        if (vui.vui_hrd_parameters_present_flag)
            vui.hrd_parameters = processHrdParameters(true, sps_max_sub_layers_minus1, reader);
    }

    vui.bitstream_restriction_flag = readU8(reader, 1);
    if (vui.bitstream_restriction_flag) {
        vui.tiles_fixed_structure_flag = readU8(reader, 1);
        vui.motion_vectors_over_pic_boundaries_flag = readU8(reader, 1);
        vui.restricted_ref_pic_lists_flag = readU8(reader, 1);
        vui.min_spatial_segmentation_idc = reader.readUE();
        vui.max_bytes_per_pic_denom = reader.readUE();
        vui.max_bits_per_min_cu_denom = reader.readUE();
        vui.log2_max_mv_length_horizontal = reader.readUE();
        vui.log2_max_mv_length_vertical = reader.readUE();
    }
    return vui;
}
