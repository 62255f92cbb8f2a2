#pragma once
// video_parameter_set_rbsp( ), H.265 7.3.2.1, first edition.

#include "h265/HrdParameters.h"
#include "h265/NALUnit.h"
#include "h265/ProfileTierLevel.h"

#include <cstdint>
#include <vector>

namespace HEVC {

struct VPS : NALUnit {
    VPS();
    void toDefault();

    std::uint8_t vps_video_parameter_set_id = 0;
    std::uint8_t vps_max_layers_minus1 = 0;
    std::uint8_t vps_max_sub_layers_minus1 = 0;
    std::uint8_t vps_temporal_id_nesting_flag = 0;
    ProfileTierLevel profile_tier_level;
    std::uint8_t vps_sub_layer_ordering_info_present_flag = 0;
    // vps_max_sub_layers_minus1 + 1 entries, at most 7.
    std::vector<std::uint32_t> vps_max_dec_pic_buffering_minus1;
    std::vector<std::uint32_t> vps_max_num_reorder_pics;
    std::vector<std::uint32_t> vps_max_latency_increase_plus1;
    std::uint8_t vps_max_layer_id = 0;
    std::uint32_t vps_num_layer_sets_minus1 = 0;
    // vps_num_layer_sets_minus1 + 1 rows (at most 1024) of vps_max_layer_id + 1
    // flags (at most 64); row 0 is empty.
    std::vector<std::vector<std::uint8_t>> layer_id_included_flag;
    std::uint8_t vps_timing_info_present_flag = 0;
    std::uint32_t vps_num_units_in_tick = 0;
    std::uint32_t vps_time_scale = 0;
    std::uint8_t vps_poc_proportional_to_timing_flag = 0;
    std::uint32_t vps_num_ticks_poc_diff_one_minus1 = 0;
    std::uint32_t vps_num_hrd_parameters = 0;
    // vps_num_hrd_parameters entries, at most vps_num_layer_sets_minus1 + 1 (1024).
    std::vector<std::uint32_t> hrd_layer_set_idx;
    std::vector<std::uint8_t> cprms_present_flag;
    std::vector<HrdParameters> hrd_parameters;
    std::uint8_t vps_extension_flag = 0;

private:
    struct Blank {};
    explicit VPS(Blank);
};

// Compares the VPS's own fields, not those of the NALUnit base.
bool operator==(const VPS& a, const VPS& b);

}
