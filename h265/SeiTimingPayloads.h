#pragma once
// SEI payloads of buffering and timing: buffering_period( ) (0), pic_timing( )
// (1) and time_code( ) (136), H.265 D.2.2, D.2.3, D.2.26.

#include "h265/SeiMessage.h"

#include <cstdint>
#include <vector>

namespace HEVC {

struct BufferingPeriod : SeiPayload {
    // Clears what H.265 infers as 0 when absent; keeps the id, the
    // concatenation flag and the delay delta.
    void toDefault();

    std::uint32_t bp_seq_parameter_set_id = 0;
    std::uint8_t irap_cpb_params_present_flag = 0;
    std::uint32_t cpb_delay_offset = 0;
    std::uint32_t dpb_delay_offset = 0;
    std::uint8_t concatenation_flag = 0;
    std::uint32_t au_cpb_removal_delay_delta_minus1 = 0;
    // CpbCnt = cpb_cnt_minus1[0] + 1 entries of the named SPS, at most 32;
    // nal_ only with NAL HRD parameters, vcl_ only with VCL ones.
    std::vector<std::uint32_t> nal_initial_cpb_removal_delay;
    std::vector<std::uint32_t> nal_initial_cpb_removal_offset;
    std::vector<std::uint32_t> nal_initial_alt_cpb_removal_delay;
    std::vector<std::uint32_t> nal_initial_alt_cpb_removal_offset;
    std::vector<std::uint32_t> vcl_initial_cpb_removal_delay;
    std::vector<std::uint32_t> vcl_initial_cpb_removal_offset;
    std::vector<std::uint32_t> vcl_initial_alt_cpb_removal_delay;
    std::vector<std::uint32_t> vcl_initial_alt_cpb_removal_offset;
};

struct PicTiming : SeiPayload {
    void toDefault();

    std::uint8_t pic_struct = 0;
    std::uint8_t source_scan_type = 0;
    std::uint8_t duplicate_flag = 0;
    std::uint32_t au_cpb_removal_delay_minus1 = 0;
    std::uint32_t pic_dpb_output_delay = 0;
    std::uint32_t pic_dpb_output_du_delay = 0;
    std::uint32_t num_decoding_units_minus1 = 0;
    std::uint8_t du_common_cpb_removal_delay_flag = 0;
    std::uint32_t du_common_cpb_removal_delay_increment_minus1 = 0;
    // num_decoding_units_minus1 + 1 entries, at most PicSizeInCtbsY.
    std::vector<std::uint32_t> num_nalus_in_du_minus1;
    std::vector<std::uint32_t> du_cpb_removal_delay_increment_minus1;
};

struct TimeCode : SeiPayload {
    std::uint8_t num_clock_ts = 0;
    // num_clock_ts entries, at most 3; 0 where the syntax carries no value.
    std::vector<std::uint8_t> clock_timestamp_flag;
    std::vector<std::uint8_t> units_field_based_flag;
    std::vector<std::uint8_t> counting_type;
    std::vector<std::uint8_t> full_timestamp_flag;
    std::vector<std::uint8_t> discontinuity_flag;
    std::vector<std::uint8_t> cnt_dropped_flag;
    std::vector<std::uint16_t> n_frames;
    std::vector<std::uint8_t> seconds_value;
    std::vector<std::uint8_t> minutes_value;
    std::vector<std::uint8_t> hours_value;
    std::vector<std::uint8_t> seconds_flag;
    std::vector<std::uint8_t> minutes_flag;
    std::vector<std::uint8_t> hours_flag;
    std::vector<std::uint8_t> time_offset_length;
    // i(v): signed, extended from time_offset_length bits.
    std::vector<std::int32_t> time_offset_value;
};

}
