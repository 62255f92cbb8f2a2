#pragma once
// pred_weight_table( ), H.265 7.3.6.3. No equality: nothing compares slices.

#include <array>
#include <cstdint>
#include <vector>

namespace HEVC {

struct PredWeightTable {
    // The Cb and Cr values of one reference index, indexed [j].
    using ChromaPair = std::array<std::int32_t, 2>;

    void toDefault();

    std::uint32_t luma_log2_weight_denom = 0;
    std::int32_t delta_chroma_log2_weight_denom = 0;

    // Each list: num_ref_idx_l0_active_minus1 + 1 entries, at most 15.
    std::vector<std::uint8_t> luma_weight_l0_flag;
    std::vector<std::uint8_t> chroma_weight_l0_flag;
    std::vector<std::int32_t> delta_luma_weight_l0;
    std::vector<std::int32_t> luma_offset_l0;
    std::vector<ChromaPair> delta_chroma_weight_l0;
    std::vector<ChromaPair> delta_chroma_offset_l0;

    // Each list: num_ref_idx_l1_active_minus1 + 1 entries, at most 15.
    std::vector<std::uint8_t> luma_weight_l1_flag;
    std::vector<std::uint8_t> chroma_weight_l1_flag;
    std::vector<std::int32_t> delta_luma_weight_l1;
    std::vector<std::int32_t> luma_offset_l1;
    std::vector<ChromaPair> delta_chroma_weight_l1;
    std::vector<ChromaPair> delta_chroma_offset_l1;
};

}
