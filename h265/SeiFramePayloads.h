/*
 * Plain data holders that tell a renderer how to split, flip or rotate the decoded picture. Each
 * has a cancel flag and a persistence flag, and the other fields count only while the cancel flag
 * is 0.
 */
#pragma once
// SEI payloads about the arrangement of the picture: frame_packing_arrangement( )
// (45), display_orientation( ) (47) and
// segmented_rect_frame_packing_arrangement( ) (138), H.265 Annex D.

#include "h265/SeiMessage.h"

#include <cstdint>

namespace HEVC {

struct FramePacking : SeiPayload {
    std::uint32_t frame_packing_arrangement_id = 0;
    std::uint8_t frame_packing_arrangement_cancel_flag = 0;
    // Selects the layout: 3 is side by side, 4 top and bottom, 5 frames alternating in time.
    std::uint8_t frame_packing_arrangement_type = 0;
    std::uint8_t quincunx_sampling_flag = 0;
    std::uint8_t content_interpretation_type = 0;
    std::uint8_t spatial_flipping_flag = 0;
    std::uint8_t frame0_flipped_flag = 0;
    std::uint8_t field_views_flag = 0;
    // Matters for the alternating layout (type 5), where each picture holds just one of the two
    // views.
    std::uint8_t current_frame_is_frame0_flag = 0;
    std::uint8_t frame0_self_contained_flag = 0;
    std::uint8_t frame1_self_contained_flag = 0;
    std::uint8_t frame0_grid_position_x = 0;
    std::uint8_t frame0_grid_position_y = 0;
    std::uint8_t frame1_grid_position_x = 0;
    std::uint8_t frame1_grid_position_y = 0;
    std::uint8_t frame_packing_arrangement_reserved_byte = 0;
    std::uint8_t frame_packing_arrangement_persistence_flag = 0;
    std::uint8_t upsampled_aspect_ratio_flag = 0;
};

// Flips and rotation are separate, so a display may need to apply both.
struct DisplayOrientation : SeiPayload {
    std::uint8_t display_orientation_cancel_flag = 0;
    std::uint8_t hor_flip = 0;
    std::uint8_t ver_flip = 0;
    // In steps of 360 / 65536 degrees: 16384 is 90 degrees.
    std::uint16_t anticlockwise_rotation = 0;
    std::uint8_t display_orientation_persistence_flag = 0;
};

// Has no type field, as the segmented rectangular layout is implied by the message itself.
struct SegmRectFramePacking : SeiPayload {
    std::uint8_t segmented_rect_frame_packing_arrangement_cancel_flag = 0;
    std::uint8_t segmented_rect_content_interpretation_type = 0;
    std::uint8_t segmented_rect_frame_packing_arrangement_persistence_flag = 0;
};

}
