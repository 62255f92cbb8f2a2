/*
 * Carries the coded reordering of the two reference lists. Each flag tells whether its list of
 * entries was sent; equality compares flags and entries alike.
 */
#pragma once
// ref_pic_lists_modification( ), H.265 7.3.6.2.

#include <cstdint>
#include <vector>

namespace HEVC {

struct RefPicListModification {
    void toDefault();

    std::uint8_t ref_pic_list_modification_flag_l0 = 0;
    // num_ref_idx_l0_active_minus1 + 1 entries, at most 15.
    std::vector<std::uint32_t> list_entry_l0;
    // Independent of the l0 flag: either list can be modified alone.
    std::uint8_t ref_pic_list_modification_flag_l1 = 0;
    // num_ref_idx_l1_active_minus1 + 1 entries, at most 15.
    std::vector<std::uint32_t> list_entry_l1;

    friend bool operator==(const RefPicListModification&, const RefPicListModification&) = default;
};

}
