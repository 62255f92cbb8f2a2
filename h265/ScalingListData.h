#pragma once
// scaling_list_data( ), H.265 7.3.4: the coded elements, not the derived lists.

#include <cstdint>
#include <vector>

namespace HEVC {

struct ScalingListData {
    void toDefault();

    // Indexed [sizeId][matrixId]: 4 sizes of 6 matrices (2 for sizeId 3).
    std::vector<std::vector<std::uint8_t>> scaling_list_pred_mode_flag;
    std::vector<std::vector<std::uint32_t>> scaling_list_pred_matrix_id_delta;
    // Indexed [sizeId - 2][matrixId], sizeId 2 and 3 only.
    std::vector<std::vector<std::int32_t>> scaling_list_dc_coef_minus8;
    // Indexed [sizeId][matrixId][i]: min(64, 1 << (4 + 2 * sizeId)) deltas for a
    // coded matrix, none otherwise.
    std::vector<std::vector<std::vector<std::int32_t>>> scaling_list_delta_coef;

    friend bool operator==(const ScalingListData&, const ScalingListData&) = default;
};

}
