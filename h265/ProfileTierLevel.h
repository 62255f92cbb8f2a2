/*
 * Holds the coded profile, tier and level: scalars for the whole stream, parallel vectors for the
 * sub-layers. SPS embeds one and compares it within its own equality, so a field added here
 * changes which SPSs count as equal.
 */
#pragma once
// profile_tier_level( ), H.265 7.3.3.

#include <array>
#include <cstdint>
#include <vector>

namespace HEVC {

struct ProfileTierLevel {
    void toDefault();

    std::uint8_t general_profile_space = 0;
    std::uint8_t general_tier_flag = 0;
    std::uint8_t general_profile_idc = 0;
    // One byte per flag, not a packed word; entry j stands for profile number j.
    std::array<std::uint8_t, 32> general_profile_compatibility_flag{};
    std::uint8_t general_progressive_source_flag = 0;
    std::uint8_t general_interlaced_source_flag = 0;
    std::uint8_t general_non_packed_constraint_flag = 0;
    std::uint8_t general_frame_only_constraint_flag = 0;
    // Thirty times the level number: 93 is level 3.1.
    std::uint8_t general_level_idc = 0;

    // One entry per sub-layer below the highest: maxNumSubLayersMinus1 entries, at most 6.
    std::vector<std::uint8_t> sub_layer_profile_present_flag;
    std::vector<std::uint8_t> sub_layer_level_present_flag;
    std::vector<std::uint8_t> sub_layer_profile_space;
    std::vector<std::uint8_t> sub_layer_tier_flag;
    std::vector<std::uint8_t> sub_layer_profile_idc;
    // Per sub-layer: 32 flags when its profile is present, else none.
    std::vector<std::vector<std::uint8_t>> sub_layer_profile_compatibility_flag;
    std::vector<std::uint8_t> sub_layer_progressive_source_flag;
    std::vector<std::uint8_t> sub_layer_interlaced_source_flag;
    std::vector<std::uint8_t> sub_layer_non_packed_constraint_flag;
    std::vector<std::uint8_t> sub_layer_frame_only_constraint_flag;
    std::vector<std::uint8_t> sub_layer_level_idc;

    // Memberwise; vectors of different length are unequal, so two structures with different
    // sub-layer counts never match.
    friend bool operator==(const ProfileTierLevel&, const ProfileTierLevel&) = default;
};

}
