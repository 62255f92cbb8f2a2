#pragma once
// hrd_parameters( ) and sub_layer_hrd_parameters( ), H.265 E.2.2 and E.2.3.

#include <cstdint>
#include <vector>

namespace HEVC {

struct SubLayerHrdParameters {
    void toDefault();

    // One entry per CPB: cpb_cnt_minus1 + 1 entries, at most 32.
    std::vector<std::uint32_t> bit_rate_value_minus1;
    std::vector<std::uint32_t> cpb_size_value_minus1;
    std::vector<std::uint32_t> cpb_size_du_value_minus1;
    std::vector<std::uint32_t> bit_rate_du_value_minus1;
    std::vector<std::uint8_t> cbr_flag;

    friend bool operator==(const SubLayerHrdParameters&, const SubLayerHrdParameters&) = default;
};

struct HrdParameters {
    // The three length fields become 23, the value H.265 infers when absent.
    void toDefault();

    std::uint8_t nal_hrd_parameters_present_flag = 0;
    std::uint8_t vcl_hrd_parameters_present_flag = 0;
    std::uint8_t sub_pic_hrd_params_present_flag = 0;
    std::uint8_t tick_divisor_minus2 = 0;
    std::uint8_t du_cpb_removal_delay_increment_length_minus1 = 0;
    std::uint8_t sub_pic_cpb_params_in_pic_timing_sei_flag = 0;
    std::uint8_t dpb_output_delay_du_length_minus1 = 0;
    std::uint8_t bit_rate_scale = 0;
    std::uint8_t cpb_size_scale = 0;
    std::uint8_t cpb_size_du_scale = 0;
    std::uint8_t initial_cpb_removal_delay_length_minus1 = 0;
    std::uint8_t au_cpb_removal_delay_length_minus1 = 0;
    std::uint8_t dpb_output_delay_length_minus1 = 0;

    // One entry per sub-layer: maxNumSubLayersMinus1 + 1 entries, at most 7.
    std::vector<std::uint8_t> fixed_pic_rate_general_flag;
    std::vector<std::uint8_t> fixed_pic_rate_within_cvs_flag;
    std::vector<std::uint32_t> elemental_duration_in_tc_minus1;
    std::vector<std::uint8_t> low_delay_hrd_flag;
    std::vector<std::uint32_t> cpb_cnt_minus1;
    // One per sub-layer when the NAL (VCL) parameters are present, else none.
    std::vector<SubLayerHrdParameters> nal_sub_layer_hrd_parameters;
    std::vector<SubLayerHrdParameters> vcl_sub_layer_hrd_parameters;

    friend bool operator==(const HrdParameters&, const HrdParameters&) = default;
};

}
