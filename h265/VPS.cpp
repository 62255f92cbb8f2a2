/*
 * Builds, resets and compares an H.265 video parameter set. The public constructor and toDefault()
 * both start from the private Blank constructor, which sets only the unit type and the in-class
 * values, and then let profile_tier_level apply its own defaults. Equality goes through one list
 * of fields, so a field added to the struct has to be added there too.
 */
#include "h265/VPS.h"

#include <tuple>

namespace HEVC {

namespace {
constexpr std::uint32_t kVpsNalUnitType = 32;

// A tuple of references, so nothing is copied; it must not outlive v.
auto comparedFields(const VPS& v)
{
    return std::tie(v.vps_video_parameter_set_id, v.vps_max_layers_minus1,
                    v.vps_max_sub_layers_minus1, v.vps_temporal_id_nesting_flag,
                    v.profile_tier_level, v.vps_sub_layer_ordering_info_present_flag,
                    v.vps_max_dec_pic_buffering_minus1, v.vps_max_num_reorder_pics,
                    v.vps_max_latency_increase_plus1, v.vps_max_layer_id,
                    v.vps_num_layer_sets_minus1, v.layer_id_included_flag,
                    v.vps_timing_info_present_flag, v.vps_num_units_in_tick, v.vps_time_scale,
                    v.vps_poc_proportional_to_timing_flag, v.vps_num_ticks_poc_diff_one_minus1,
                    v.vps_num_hrd_parameters, v.hrd_layer_set_idx, v.cprms_present_flag,
                    v.hrd_parameters, v.vps_extension_flag);
}
}

VPS::VPS(Blank) : NALUnit(kVpsNalUnitType)
{
}

// toDefault() itself constructs a VPS; the Blank step keeps that from calling this constructor
// again without end.
VPS::VPS() : VPS(Blank{})
{
    toDefault();
}

// Every own field back to its construction value; the base keeps its type and
// failure flag.
void VPS::toDefault()
{
    // Saved first, because the assignment of the whole object overwrites the base part as well.
    const NALUnit base = *this;
    *this = VPS(Blank{});
    static_cast<NALUnit&>(*this) = base;
    profile_tier_level.toDefault();
}

bool operator==(const VPS& a, const VPS& b)
{
    return &a == &b || comparedFields(a) == comparedFields(b);
}

}
