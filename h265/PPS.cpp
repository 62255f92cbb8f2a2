/*
 * Constructs, resets and compares picture parameter sets. The public constructor goes through the
 * private one and then toDefault, so a new set and a reset one hold the same field values.
 */
#include "h265/PPS.h"

#include <tuple>

namespace HEVC {

namespace {
constexpr std::uint32_t kPpsNalUnitType = 34;

auto comparedFields(const PPS& p)
{
    // Ties references, so the vectors are compared without being copied. A field missing from this
    // list has no effect on equality.
    return std::tie(p.pps_pic_parameter_set_id, p.pps_seq_parameter_set_id,
                    p.dependent_slice_segments_enabled_flag, p.output_flag_present_flag,
                    p.num_extra_slice_header_bits, p.sign_data_hiding_enabled_flag,
                    p.cabac_init_present_flag, p.num_ref_idx_l0_default_active_minus1,
                    p.num_ref_idx_l1_default_active_minus1, p.init_qp_minus26,
                    p.constrained_intra_pred_flag, p.transform_skip_enabled_flag,
                    p.cu_qp_delta_enabled_flag, p.diff_cu_qp_delta_depth, p.pps_cb_qp_offset,
                    p.pps_cr_qp_offset, p.pps_slice_chroma_qp_offsets_present_flag,
                    p.weighted_pred_flag, p.weighted_bipred_flag, p.transquant_bypass_enabled_flag,
                    p.tiles_enabled_flag, p.entropy_coding_sync_enabled_flag,
                    p.num_tile_columns_minus1, p.num_tile_rows_minus1, p.uniform_spacing_flag,
                    p.column_width_minus1, p.row_height_minus1,
                    p.loop_filter_across_tiles_enabled_flag,
                    p.pps_loop_filter_across_slices_enabled_flag,
                    p.deblocking_filter_control_present_flag,
                    p.deblocking_filter_override_enabled_flag, p.pps_deblocking_filter_disabled_flag,
                    p.pps_beta_offset_div2, p.pps_tc_offset_div2,
                    p.pps_scaling_list_data_present_flag, p.lists_modification_present_flag,
                    p.log2_parallel_merge_level_minus2,
                    p.slice_segment_header_extension_present_flag, p.pps_extension_flag);
}
}

// Leaves the member initialisers as they are. toDefault needs this constructor: the public one
// calls toDefault and would recurse without end.
PPS::PPS(Blank) : NALUnit(kPpsNalUnitType)
{
}

PPS::PPS() : PPS(Blank{})
{
    toDefault();
}

// Every own field back to its construction value; the base keeps its type and
// failure flag.
void PPS::toDefault()
{
    // The assignment below overwrites the base as well, so type and failure flag are saved here
    // and put back afterwards.
    const NALUnit base = *this;
    *this = PPS(Blank{});
    static_cast<NALUnit&>(*this) = base;
    uniform_spacing_flag = 1;
}

bool operator==(const PPS& a, const PPS& b)
{
    // Comparing an object with itself skips the field walk.
    return &a == &b || comparedFields(a) == comparedFields(b);
}

}
