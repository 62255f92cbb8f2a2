/*
 * Holds the values of one picture parameter set as public data on top of the NALUnit base. Slices
 * name a set by its id, and its own SPS id leads on to the sequence parameters, the path that
 * findSliceSps and log2MaxPocLsbOf follow. The syntax elements keep their coded form, so names
 * ending in minus1, minus2, minus26 or div2 need converting before use.
 */
#pragma once
// pic_parameter_set_rbsp( ), H.265 7.3.2.3, first edition.

#include "h265/NALUnit.h"
#include "h265/ScalingListData.h"

#include <cstdint>
#include <vector>

namespace HEVC {

struct PPS : NALUnit {
    PPS();
    // uniform_spacing_flag 1; loop_filter_across_tiles_enabled_flag 0, the
    // parser stores the inferred value itself.
    void toDefault();

    std::uint32_t pps_pic_parameter_set_id = 0;
    std::uint32_t pps_seq_parameter_set_id = 0;
    std::uint8_t dependent_slice_segments_enabled_flag = 0;
    std::uint8_t output_flag_present_flag = 0;
    // Count of bits a slice header carries ahead of its slice type; a parser has to step over
    // them.
    std::uint8_t num_extra_slice_header_bits = 0;
    std::uint8_t sign_data_hiding_enabled_flag = 0;
    std::uint8_t cabac_init_present_flag = 0;
    // Active reference counts less one, for slices that do not override them: 0 means one picture.
    std::uint32_t num_ref_idx_l0_default_active_minus1 = 0;
    std::uint32_t num_ref_idx_l1_default_active_minus1 = 0;
    // Signed: 4 stands for a starting QP of 30, to which the slice adds its own delta.
    std::int32_t init_qp_minus26 = 0;
    std::uint8_t constrained_intra_pred_flag = 0;
    std::uint8_t transform_skip_enabled_flag = 0;
    std::uint8_t cu_qp_delta_enabled_flag = 0;
    std::uint32_t diff_cu_qp_delta_depth = 0;
    std::int32_t pps_cb_qp_offset = 0;
    std::int32_t pps_cr_qp_offset = 0;
    std::uint8_t pps_slice_chroma_qp_offsets_present_flag = 0;
    std::uint8_t weighted_pred_flag = 0;
    std::uint8_t weighted_bipred_flag = 0;
    std::uint8_t transquant_bypass_enabled_flag = 0;
    std::uint8_t tiles_enabled_flag = 0;
    std::uint8_t entropy_coding_sync_enabled_flag = 0;
    // A value of 2 means three columns. Only two widths are then listed, because the last column
    // takes what remains.
    std::uint32_t num_tile_columns_minus1 = 0;
    std::uint32_t num_tile_rows_minus1 = 0;
    // The constructor turns this 0 into 1 through toDefault.
    std::uint8_t uniform_spacing_flag = 0;
    // num_tile_columns_minus1 entries, below PicWidthInCtbsY (at most 19 by level).
    std::vector<std::uint32_t> column_width_minus1;
    // num_tile_rows_minus1 entries, below PicHeightInCtbsY (at most 21 by level).
    std::vector<std::uint32_t> row_height_minus1;
    std::uint8_t loop_filter_across_tiles_enabled_flag = 0;
    std::uint8_t pps_loop_filter_across_slices_enabled_flag = 0;
    std::uint8_t deblocking_filter_control_present_flag = 0;
    std::uint8_t deblocking_filter_override_enabled_flag = 0;
    std::uint8_t pps_deblocking_filter_disabled_flag = 0;
    // Half the real offset: 3 stands for 6.
    std::int32_t pps_beta_offset_div2 = 0;
    std::int32_t pps_tc_offset_div2 = 0;
    std::uint8_t pps_scaling_list_data_present_flag = 0;
    ScalingListData scaling_list_data;
    std::uint8_t lists_modification_present_flag = 0;
    // 0 stands for merge regions of 4x4 samples, 1 for 8x8.
    std::uint32_t log2_parallel_merge_level_minus2 = 0;
    std::uint8_t slice_segment_header_extension_present_flag = 0;
    std::uint8_t pps_extension_flag = 0;

private:
    // Private tag that selects the constructor which does not call toDefault.
    struct Blank {};
    explicit PPS(Blank);
};

// Compares the PPS's own fields except its scaling list data; the NALUnit
// base is not compared.
bool operator==(const PPS& a, const PPS& b);

}
