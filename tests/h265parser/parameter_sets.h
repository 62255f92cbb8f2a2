/*
 * Turns option structs into SPS and PPS payloads, so a test can change one field and keep the rest
 * of the set consistent. Elements are written strictly in syntax order, and an option that
 * switches a part on also decides whether the elements depending on it are written. The payload
 * functions close with trailing bits but add no unit header; the caller gets that from unit(type).
 * A PPS refers to its SPS by sps_id, and both ids default to 0, so the defaults work as a pair.
 */
#pragma once
// Small parameter sets for the parser tests, written with UnitBuilder. Each
// option is one syntax element; the defaults give a 128x96 4:2:0 8-bit stream
// with 32x32 coding tree blocks (4 x 3 of them) and no optional parts.

#include "unit_builder.h"

#include <cstdint>
#include <functional>

namespace h265test {

// profile_tier_level( 1, 0 ): 96 bits.
inline void writeProfileTierLevel(UnitBuilder& b)
{
    // The first compatibility flag is the top bit, so 0x60000000 sets flags 1 and 2. The level is
    // coded as 30 times its number: 60 is level 2.
    b.u(0, 2).u(0, 1).u(1, 5).u(0x60000000, 32).flags({1, 0, 0, 1}).u(0, 32).u(0, 12).u(60, 8);
}

struct SpsOptions {
    std::uint32_t id = 0;
    std::uint32_t chroma_format_idc = 1;
    std::uint32_t width = 128;
    std::uint32_t height = 96;
    std::uint32_t bit_depth_luma_minus8 = 0;
    // The POC LSB takes this value plus 4 bits, so 8 by default; slice headers written by hand
    // must use the same width.
    std::uint32_t log2_max_poc_lsb_minus4 = 4;
    std::uint32_t max_dec_pic_buffering_minus1 = 4;
    std::uint32_t log2_min_cb_minus3 = 0;
    std::uint32_t log2_diff_max_min_cb = 2;
    bool scaling_list_enabled = false;
    bool sao = false;
    // Writes num_short_term_ref_pic_sets and the sets; none by default.
    std::function<void(UnitBuilder&)> shortTermSets = [](UnitBuilder& b) { b.ue(0); };
    bool long_term_present = false;
    std::uint32_t num_long_term_ref_pics_sps = 0;
    bool temporal_mvp = false;
};

inline UnitBuilder spsPayload(const SpsOptions& o)
{
    UnitBuilder b;
    b.u(0, 4).u(0, 3).u(1, 1);
    writeProfileTierLevel(b);
    b.ue(o.id).ue(o.chroma_format_idc);
    if (o.chroma_format_idc == 3)
        b.flag(false);
    b.ue(o.width).ue(o.height).flag(false);
    b.ue(o.bit_depth_luma_minus8).ue(0).ue(o.log2_max_poc_lsb_minus4);
    b.flag(true).ue(o.max_dec_pic_buffering_minus1).ue(0).ue(0);
    b.ue(o.log2_min_cb_minus3).ue(o.log2_diff_max_min_cb).ue(0).ue(3).ue(0).ue(0);
    b.flag(o.scaling_list_enabled);
    if (o.scaling_list_enabled)
        b.flag(false);
    b.flag(false).flag(o.sao).flag(false);
    // The callback writes the count as well as the sets, so a replacement that leaves out the
    // count shifts the elements that follow.
    o.shortTermSets(b);
    b.flag(o.long_term_present);
    if (o.long_term_present) {
        b.ue(o.num_long_term_ref_pics_sps);
        // Candidate i has POC LSB i and is marked as used when i is even: three candidates give 0,
        // 1, 2 with flags 1, 0, 1. The index must fit the POC LSB width.
        for (std::uint32_t i = 0; i < o.num_long_term_ref_pics_sps; ++i)
            b.u(i, o.log2_max_poc_lsb_minus4 + 4).flag(i % 2 == 0);
    }
    b.flag(o.temporal_mvp).flag(false).flag(false).flag(false);
    return b.trailing();
}

struct PpsOptions {
    std::uint32_t id = 0;
    std::uint32_t sps_id = 0;
    bool dependent_slices = false;
    bool output_flag_present = false;
    // Written in 3 bits, so the range is 0 to 7.
    std::uint32_t num_extra_slice_header_bits = 0;
    bool cabac_init_present = false;
    std::uint32_t l0_default_minus1 = 0;
    std::uint32_t l1_default_minus1 = 0;
    std::int32_t init_qp_minus26 = 0;
    bool chroma_qp_offsets_present = false;
    bool weighted_pred = false;
    bool weighted_bipred = false;
    bool tiles = false;
    bool entropy_sync = false;
    std::uint32_t tile_columns_minus1 = 0;
    std::uint32_t tile_rows_minus1 = 0;
    bool loop_filter_across_slices = false;
    bool deblocking_control = false;
    bool deblocking_override_enabled = false;
    bool deblocking_disabled = false;
    bool lists_modification = false;
    bool slice_header_extension = false;
};

inline UnitBuilder ppsPayload(const PpsOptions& o)
{
    UnitBuilder b;
    b.ue(o.id).ue(o.sps_id).flag(o.dependent_slices).flag(o.output_flag_present);
    b.u(o.num_extra_slice_header_bits, 3).flag(false).flag(o.cabac_init_present);
    b.ue(o.l0_default_minus1).ue(o.l1_default_minus1).se(o.init_qp_minus26);
    b.flag(false).flag(false).flag(false).se(0).se(0);
    b.flag(o.chroma_qp_offsets_present).flag(o.weighted_pred).flag(o.weighted_bipred).flag(false);
    b.flag(o.tiles).flag(o.entropy_sync);
    // The first flag selects uniform spacing, which is why no column widths or row heights follow
    // the two counts.
    if (o.tiles)
        b.ue(o.tile_columns_minus1).ue(o.tile_rows_minus1).flag(true).flag(true);
    b.flag(o.loop_filter_across_slices).flag(o.deblocking_control);
    if (o.deblocking_control) {
        b.flag(o.deblocking_override_enabled).flag(o.deblocking_disabled);
        // The two offsets exist in the syntax only while deblocking is left on.
        if (!o.deblocking_disabled)
            b.se(0).se(0);
    }
    b.flag(false).flag(o.lists_modification).ue(0).flag(o.slice_header_extension).flag(false);
    return b.trailing();
}

}
