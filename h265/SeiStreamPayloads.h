#pragma once
// SEI payloads about the stream and its pictures: filler_payload( ) (3),
// user_data_unregistered( ) (5), recovery_point( ) (6), scene_info( ) (9),
// picture_snapshot( ) (15), progressive_refinement_segment_start( ) (16) and
// _end( ) (17), structure_of_pictures_info( ) (128), active_parameter_sets( )
// (129), temporal_sub_layer_zero_index( ) (131), decoded_picture_hash( ) (132)
// and region_refresh_info( ) (134), H.265 Annex D.

#include "h265/SeiMessage.h"

#include <array>
#include <cstdint>
#include <vector>

namespace HEVC {

// The filler bytes are not kept.
struct FillerPayload : SeiPayload {
    void toDefault();
};

struct UserDataUnregistered : SeiPayload {
    std::array<std::uint8_t, 16> uuid_iso_iec_11578{};
    // payloadSize - 16 entries, bound by the payload's bytes.
    std::vector<std::uint8_t> user_data_payload_byte;
};

struct RecoveryPoint : SeiPayload {
    std::int32_t recovery_poc_cnt = 0;
    std::uint8_t exact_match_flag = 0;
    std::uint8_t broken_link_flag = 0;
};

struct SceneInfo : SeiPayload {
    std::uint8_t scene_info_present_flag = 0;
    std::uint8_t prev_scene_id_valid_flag = 0;
    std::uint32_t scene_id = 0;
    std::uint32_t scene_transition_type = 0;
    std::uint32_t second_scene_id = 0;
};

struct FullFrameSnapshot : SeiPayload {
    std::uint32_t snapshot_id = 0;
};

struct ProgressiveRefinementSegmentStart : SeiPayload {
    std::uint32_t progressive_refinement_id = 0;
    std::uint32_t pic_order_cnt_delta = 0;
};

struct ProgressiveRefinementSegmentEnd : SeiPayload {
    std::uint32_t progressive_refinement_id = 0;
};

struct SOPDescription : SeiPayload {
    std::uint32_t sop_seq_parameter_set_id = 0;
    std::uint32_t num_entries_in_sop_minus1 = 0;
    // num_entries_in_sop_minus1 + 1 entries, at most 1024.
    std::vector<std::uint8_t> sop_vcl_nut;
    std::vector<std::uint8_t> sop_temporal_id;
    // 0 for IDR entries (sop_vcl_nut 19 or 20).
    std::vector<std::uint32_t> sop_short_term_rps_idx;
    // se(v); entry 0 is always 0.
    std::vector<std::int32_t> sop_poc_delta;
};

struct ActiveParameterSets : SeiPayload {
    std::uint8_t active_video_parameter_set_id = 0;
    std::uint8_t self_contained_cvs_flag = 0;
    std::uint8_t no_parameter_set_update_flag = 0;
    std::uint32_t num_sps_ids_minus1 = 0;
    // num_sps_ids_minus1 + 1 entries, at most 16.
    std::vector<std::uint32_t> active_seq_parameter_set_id;
};

struct TemporalLevel0Index : SeiPayload {
    std::uint8_t temporal_sub_layer_zero_idx = 0;
    std::uint8_t irap_pic_id = 0;
};

struct DecodedPictureHash : SeiPayload {
    std::uint8_t hash_type = 0;
    // Only the array that hash_type selects (0 md5, 1 crc, 2 checksum) has
    // entries: one per colour component, 1 or 3.
    std::vector<std::array<std::uint8_t, 16>> picture_md5;
    std::vector<std::uint16_t> picture_crc;
    std::vector<std::uint32_t> picture_checksum;
};

struct RegionRefreshInfo : SeiPayload {
    std::uint8_t refreshed_region_flag = 0;
};

}
