/*
 * Builds a slice unit of the given type and resets part of its header. The constructor runs
 * toDefault over the initialisers, so a new slice already has its two flags of 1. On a used slice,
 * fields not listed, such as slice_qp_delta, survive the reset.
 */
#include "h265/Slice.h"

namespace HEVC {

Slice::Slice(std::uint32_t type) : NALUnit(type)
{
    toDefault();
}

// Resets the fields that the header may leave out; the rest keep their
// construction values.
void Slice::toDefault()
{
    first_slice_segment_in_pic_flag = 0;
    no_output_of_prior_pics_flag = 0;
    slice_pic_parameter_set_id = 0;
    dependent_slice_segment_flag = 0;
    slice_segment_address = 0;
    slice_reserved_flag.clear();
    slice_type = 0;
    // Differs from the member initialiser of 0, so a picture counts as output unless the header
    // says otherwise.
    pic_output_flag = 1;
    colour_plane_id = 0;
    slice_pic_order_cnt_lsb = 0;
    PicOrderCntMsb = 0;
    short_term_ref_pic_set_sps_flag = 0;
    short_term_ref_pic_set_idx = 0;
    num_long_term_sps = 0;
    num_long_term_pics = 0;
    slice_temporal_mvp_enabled_flag = 0;
    slice_sao_luma_flag = 0;
    slice_sao_chroma_flag = 0;
    num_ref_idx_l0_active_minus1 = 0;
    num_ref_idx_l1_active_minus1 = 0;
    collocated_from_l0_flag = 1;
    deblocking_filter_override_flag = 0;
}

}
