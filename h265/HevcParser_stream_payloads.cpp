// SEI payloads about the stream, its pictures and their arrangement, H.265
// Annex D. Each reads its own syntax from the reader alone.
#include "h265/HevcParser.h"

#include "h265/HevcLimits.h"

namespace HEVC {

namespace {

// The identifier at the front of unregistered user data counts towards payloadSize, so it is taken
// off to find the data length.
constexpr std::uint64_t kUuidBytes = 16;
// H.265 D.3.3: num_entries_in_sop_minus1 lies in 0 to 1023; D.3.4 allows at
// most 16 active SPS ids.
constexpr std::uint64_t kMaxSopEntries = 1024;
constexpr std::uint64_t kMaxActiveSpsIds = 16;
// IDR pictures refer to no earlier pictures, so an SOP entry with one of these two unit types
// carries no reference picture set index.
constexpr std::uint32_t kIdrWithRadl = 19;
constexpr std::uint32_t kIdrNoLeadingPictures = 20;

// Meant for fields of at most 8 bits, since the cast drops anything above them.
std::uint8_t readU8(BitstreamReader& reader, std::uint64_t bits)
{
    return static_cast<std::uint8_t>(reader.readBits(bits));
}

// i(n): two's complement of n bits, extended to 32.
std::int32_t readSigned(BitstreamReader& reader, std::uint64_t bits)
{
    const std::uint32_t raw = reader.readBits(bits);
    // With 0 bits there is no sign bit, and the shift below would be by an invalid amount. With 32
    // bits the value already fills the result.
    if (bits == 0 || bits >= 32)
        return static_cast<std::int32_t>(raw);
    // Flipping the sign bit and subtracting its weight extends the sign. For 5 bits and raw 30,
    // the sign bit is 16, 30 ^ 16 is 14, and 14 - 16 gives -2. Raw 5 becomes 21 and then 5 again.
    const std::uint32_t signBit = 1u << (bits - 1);
    return static_cast<std::int32_t>(raw ^ signBit) - static_cast<std::int32_t>(signBit);
}

// Fills entry i of the parallel lists, which processTimeCode must have sized beforehand. A field
// that is not coded keeps the 0 written there.
void readTimestamp(TimeCode& code, std::size_t i, BitstreamReader& reader)
{
    code.units_field_based_flag[i] = readU8(reader, 1);
    code.counting_type[i] = readU8(reader, 5);
    code.full_timestamp_flag[i] = readU8(reader, 1);
    code.discontinuity_flag[i] = readU8(reader, 1);
    code.cnt_dropped_flag[i] = readU8(reader, 1);
    code.n_frames[i] = static_cast<std::uint16_t>(reader.readBits(9));
    // A full timestamp has all three parts with no flags between them, seconds first.
    if (code.full_timestamp_flag[i]) {
        code.seconds_value[i] = readU8(reader, 6);
        code.minutes_value[i] = readU8(reader, 6);
        code.hours_value[i] = readU8(reader, 5);
    } else {
        // Here each part depends on the one before: minutes can follow only if seconds are
        // present, and hours only if minutes are. A cleared seconds_flag therefore goes straight
        // on to the time offset.
        code.seconds_flag[i] = readU8(reader, 1);
        if (code.seconds_flag[i]) {
            code.seconds_value[i] = readU8(reader, 6);
            code.minutes_flag[i] = readU8(reader, 1);
            if (code.minutes_flag[i]) {
                code.minutes_value[i] = readU8(reader, 6);
                code.hours_flag[i] = readU8(reader, 1);
                if (code.hours_flag[i])
                    code.hours_value[i] = readU8(reader, 5);
            }
        }
    }
    // Five bits limit the length to 31, so readSigned gets a width it can extend. A length of 0
    // means no offset is coded, and the value stays 0.
    code.time_offset_length[i] = readU8(reader, 5);
    if (code.time_offset_length[i] > 0)
        code.time_offset_value[i] = readSigned(reader, code.time_offset_length[i]);
}

}

void HevcParser::processUserDataUnregistered(std::shared_ptr<UserDataUnregistered> payload, BitstreamReader& reader,
                                             std::uint64_t payloadSize)
{
    // A payload too short for the identifier is left as constructed. Without this return the
    // unsigned subtraction below would wrap to a huge length.
    if (payloadSize < kUuidBytes)
        return;
    for (auto& byte : payload->uuid_iso_iec_11578)
        byte = readU8(reader, 8);
    // A payloadSize of 40 leaves 24 data bytes, and one of exactly 16 leaves an empty list.
    const std::uint64_t dataBytes = payloadSize - kUuidBytes;
    // Must come before the assign: the length comes from the stream, and it is checked against the
    // bits left in the reader at 8 bits an entry before memory is taken for it.
    requireEntries(reader, dataBytes, kNoLimit, 8);
    payload->user_data_payload_byte.assign(dataBytes, 0);
    for (auto& byte : payload->user_data_payload_byte)
        byte = readU8(reader, 8);
}

void HevcParser::processRecoveryPoint(std::shared_ptr<RecoveryPoint> payload, BitstreamReader& reader)
{
    // Signed, since the recovery point can also lie before the current picture in output order.
    payload->recovery_poc_cnt = reader.readSE();
    payload->exact_match_flag = readU8(reader, 1);
    payload->broken_link_flag = readU8(reader, 1);
}

void HevcParser::processSceneInfo(std::shared_ptr<SceneInfo> payload, BitstreamReader& reader)
{
    payload->scene_info_present_flag = readU8(reader, 1);
    // Without scene information the flag is the whole payload, and the other fields stay as
    // constructed.
    if (!payload->scene_info_present_flag)
        return;
    payload->prev_scene_id_valid_flag = readU8(reader, 1);
    payload->scene_id = reader.readUE();
    payload->scene_transition_type = reader.readUE();
    // Transition types above 3 involve two scenes, so only they carry a second id. Type 3 ends the
    // payload here, while type 4 reads one more value.
    if (payload->scene_transition_type > 3)
        payload->second_scene_id = reader.readUE();
}

void HevcParser::processFullFrameSnapshot(std::shared_ptr<FullFrameSnapshot> payload, BitstreamReader& reader)
{
    payload->snapshot_id = reader.readUE();
}

void HevcParser::processProgressiveRefinementSegmentStart(std::shared_ptr<ProgressiveRefinementSegmentStart> payload,
                                                          BitstreamReader& reader)
{
    // The same id comes back in the matching segment end payload, which is how a consumer pairs
    // the two.
    payload->progressive_refinement_id = reader.readUE();
    payload->pic_order_cnt_delta = reader.readUE();
}

void HevcParser::processProgressiveRefinementSegmentEnd(std::shared_ptr<ProgressiveRefinementSegmentEnd> payload,
                                                        BitstreamReader& reader)
{
    payload->progressive_refinement_id = reader.readUE();
}

void HevcParser::processFramePacking(std::shared_ptr<FramePacking> payload, BitstreamReader& reader)
{
    payload->frame_packing_arrangement_id = reader.readUE();
    payload->frame_packing_arrangement_cancel_flag = readU8(reader, 1);
    // A set cancel flag ends an earlier arrangement, so no new one is described. Only the id, this
    // flag and the last flag of the payload are then read.
    if (!payload->frame_packing_arrangement_cancel_flag) {
        payload->frame_packing_arrangement_type = readU8(reader, 7);
        payload->quincunx_sampling_flag = readU8(reader, 1);
        payload->content_interpretation_type = readU8(reader, 6);
        payload->spatial_flipping_flag = readU8(reader, 1);
        payload->frame0_flipped_flag = readU8(reader, 1);
        payload->field_views_flag = readU8(reader, 1);
        payload->current_frame_is_frame0_flag = readU8(reader, 1);
        payload->frame0_self_contained_flag = readU8(reader, 1);
        payload->frame1_self_contained_flag = readU8(reader, 1);
        // Grid positions are coded only without quincunx sampling and for types other than 5.
        // Reading these 16 bits in the other cases would shift every field after them.
        if (!payload->quincunx_sampling_flag && payload->frame_packing_arrangement_type != 5) {
            payload->frame0_grid_position_x = readU8(reader, 4);
            payload->frame0_grid_position_y = readU8(reader, 4);
            payload->frame1_grid_position_x = readU8(reader, 4);
            payload->frame1_grid_position_y = readU8(reader, 4);
        }
        payload->frame_packing_arrangement_reserved_byte = readU8(reader, 8);
        payload->frame_packing_arrangement_persistence_flag = readU8(reader, 1);
    }
    // Stands outside the block because the bit is coded whether or not the arrangement is
    // cancelled.
    payload->upsampled_aspect_ratio_flag = readU8(reader, 1);
}

void HevcParser::processDisplayOrientation(std::shared_ptr<DisplayOrientation> payload, BitstreamReader& reader)
{
    payload->display_orientation_cancel_flag = readU8(reader, 1);
    // Cancelling carries no new orientation, so the flips, rotation and persistence flag are
    // absent from the payload.
    if (payload->display_orientation_cancel_flag)
        return;
    payload->hor_flip = readU8(reader, 1);
    payload->ver_flip = readU8(reader, 1);
    payload->anticlockwise_rotation = static_cast<std::uint16_t>(reader.readBits(16));
    payload->display_orientation_persistence_flag = readU8(reader, 1);
}

void HevcParser::processSOPDescription(std::shared_ptr<SOPDescription> payload, BitstreamReader& reader)
{
    payload->sop_seq_parameter_set_id = reader.readUE();
    payload->num_entries_in_sop_minus1 = reader.readUE();
    // Widened before the addition: in 32 bits, a coded 4294967295 plus 1 would become 0 and pass
    // the limit check below.
    const std::uint64_t entries = std::uint64_t{payload->num_entries_in_sop_minus1} + 1;
    // Each entry takes its 6-bit unit type and 3-bit temporal id at least.
    requireEntries(reader, entries, kMaxSopEntries, 9);
    // All four lists get the full length, with 0 standing in for an index or delta that is not
    // coded for an entry.
    payload->sop_vcl_nut.assign(entries, 0);
    payload->sop_temporal_id.assign(entries, 0);
    payload->sop_short_term_rps_idx.assign(entries, 0);
    payload->sop_poc_delta.assign(entries, 0);
    // The first entry has no delta, as there is no entry before it to count from. With three
    // entries, deltas are read for 1 and 2, and sop_poc_delta[0] stays 0.
    for (std::size_t i = 0; i < entries; ++i) {
        payload->sop_vcl_nut[i] = readU8(reader, 6);
        payload->sop_temporal_id[i] = readU8(reader, 3);
        if (payload->sop_vcl_nut[i] != kIdrWithRadl && payload->sop_vcl_nut[i] != kIdrNoLeadingPictures)
            payload->sop_short_term_rps_idx[i] = reader.readUE();
        if (i > 0)
            payload->sop_poc_delta[i] = reader.readSE();
    }
}

void HevcParser::processActiveParameterSets(std::shared_ptr<ActiveParameterSets> payload, BitstreamReader& reader)
{
    payload->active_video_parameter_set_id = readU8(reader, 4);
    payload->self_contained_cvs_flag = readU8(reader, 1);
    payload->no_parameter_set_update_flag = readU8(reader, 1);
    payload->num_sps_ids_minus1 = reader.readUE();
    // Also widened before adding 1, so the largest coded value cannot wrap to an empty list.
    const std::uint64_t ids = std::uint64_t{payload->num_sps_ids_minus1} + 1;
    // An Exp-Golomb code takes at least one bit, so the number of ids is held against the bits
    // left as well as against 16.
    requireEntries(reader, ids, kMaxActiveSpsIds, 1);
    payload->active_seq_parameter_set_id.assign(ids, 0);
    for (auto& id : payload->active_seq_parameter_set_id)
        id = reader.readUE();
}

void HevcParser::processTemporalLevel0Index(std::shared_ptr<TemporalLevel0Index> payload, BitstreamReader& reader)
{
    payload->temporal_sub_layer_zero_idx = readU8(reader, 8);
    payload->irap_pic_id = readU8(reader, 8);
}

void HevcParser::processRegionRefreshInfo(std::shared_ptr<RegionRefreshInfo> payload, BitstreamReader& reader)
{
    payload->refreshed_region_flag = readU8(reader, 1);
}

void HevcParser::processTimeCode(std::shared_ptr<TimeCode> payload, BitstreamReader& reader)
{
    TimeCode& code = *payload;
    code.num_clock_ts = readU8(reader, 2);
    // Two bits give 0 to 3 timestamps, so this count needs no requireEntries call. With 0, the
    // lists are emptied and the loop does not run.
    const std::size_t count = code.num_clock_ts;
    // Every list gets the same length, so one index addresses a timestamp across all of them. An
    // entry whose clock_timestamp_flag is 0 takes just that one bit and stays zero elsewhere.
    for (auto* flags : {&code.clock_timestamp_flag, &code.units_field_based_flag, &code.counting_type,
                        &code.full_timestamp_flag, &code.discontinuity_flag, &code.cnt_dropped_flag,
                        &code.seconds_value, &code.minutes_value, &code.hours_value, &code.seconds_flag,
                        &code.minutes_flag, &code.hours_flag, &code.time_offset_length})
        flags->assign(count, 0);
    code.n_frames.assign(count, 0);
    code.time_offset_value.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        code.clock_timestamp_flag[i] = readU8(reader, 1);
        if (code.clock_timestamp_flag[i])
            readTimestamp(code, i, reader);
    }
}

void HevcParser::processSegmRectFramePacking(std::shared_ptr<SegmRectFramePacking> payload, BitstreamReader& reader)
{
    payload->segmented_rect_frame_packing_arrangement_cancel_flag = readU8(reader, 1);
    // As with display orientation, a cancelling payload ends after its flag.
    if (payload->segmented_rect_frame_packing_arrangement_cancel_flag)
        return;
    payload->segmented_rect_content_interpretation_type = readU8(reader, 2);
    payload->segmented_rect_frame_packing_arrangement_persistence_flag = readU8(reader, 1);
}

}
