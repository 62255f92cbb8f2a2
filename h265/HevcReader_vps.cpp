// video_parameter_set_rbsp( ) with profile_tier_level( ), hrd_parameters( )
// and sub_layer_hrd_parameters( ), first edition of H.265.
#include "h265/HevcReader.h"

#include "h265/HevcLimits.h"

namespace {

// Upper bound for the number of layer sets. Set 0 is implied, so at most 1023 sets have flags in
// the stream.
constexpr std::uint64_t kMaxLayerSets = 1024;
// Largest number of CPB entries for one sub-layer; the coded value is one less, at most 31.
constexpr std::uint64_t kMaxCpbCount = 32;

// The result keeps 8 bits, so this helper suits fields of up to 8 bits; the 32-bit timing values
// use readBits instead.
std::uint8_t readU8(BitstreamReader& reader, std::uint64_t bits)
{
    return static_cast<std::uint8_t>(reader.readBits(bits));
}

// Steps over 44 bits in two reads, as no read in this code asks for more than 32 bits at once. The
// values are dropped, but the position must advance or the level that follows would be read from
// the wrong bits.
void skipReservedConstraintBits(BitstreamReader& reader)
{
    reader.readBits(32);
    reader.readBits(12);
}

// Sizes all three lists to the sub-layer count and fills them in step, since the values are
// interleaved by sub-layer in the stream.
void readSubLayerOrdering(BitstreamReader& reader, bool infoPresent, std::uint8_t maxSubLayersMinus1,
                          std::vector<std::uint32_t>& maxDecPicBuffering, std::vector<std::uint32_t>& maxNumReorder,
                          std::vector<std::uint32_t>& maxLatencyIncrease)
{
    const std::size_t count = std::size_t{maxSubLayersMinus1} + 1;
    maxDecPicBuffering.assign(count, 0);
    maxNumReorder.assign(count, 0);
    maxLatencyIncrease.assign(count, 0);
    // Without per-sub-layer info only the highest sub-layer is coded. With maxSubLayersMinus1 = 2
    // the loop then visits index 2 alone, and entries 0 and 1 stay 0.
    for (std::size_t i = infoPresent ? 0 : maxSubLayersMinus1; i < count; ++i) {
        maxDecPicBuffering[i] = reader.readUE();
        maxNumReorder[i] = reader.readUE();
        maxLatencyIncrease[i] = reader.readUE();
    }
}

}

// Reads the VPS in bitstream order. A partial parse ends after the layer sets, so the timing, HRD
// and extension members keep their earlier values and the reader stops before the end of the unit.
void HevcReader::processVPS(const std::shared_ptr<HEVC::VPS>& vps, BitstreamReader& reader, bool partial)
{
    vps->vps_video_parameter_set_id = readU8(reader, 4);
    reader.readBits(2); // vps_reserved_three_2bits
    vps->vps_max_layers_minus1 = readU8(reader, 6);
    vps->vps_max_sub_layers_minus1 = readU8(reader, 3);
    vps->vps_temporal_id_nesting_flag = readU8(reader, 1);
    reader.readBits(16); // vps_reserved_0xffff_16bits
    vps->profile_tier_level = processProfileTierLevel(vps->vps_max_sub_layers_minus1, reader);
    vps->vps_sub_layer_ordering_info_present_flag = readU8(reader, 1);
    readSubLayerOrdering(reader, vps->vps_sub_layer_ordering_info_present_flag, vps->vps_max_sub_layers_minus1,
                         vps->vps_max_dec_pic_buffering_minus1, vps->vps_max_num_reorder_pics,
                         vps->vps_max_latency_increase_plus1);

    vps->vps_max_layer_id = readU8(reader, 6);
    vps->vps_num_layer_sets_minus1 = reader.readUE();
    // The 6-bit maximum layer id gives 1 to 64 flags per set, one for each id from 0 up to and
    // including the maximum.
    const std::uint64_t flagsPerSet = std::uint64_t{vps->vps_max_layer_id} + 1;
    // The check uses the minus1 value as the count because set 0 takes no bits. With
    // vps_max_layer_id = 2 and 3 coded sets, 3 * 3 = 9 flag bits have to be there.
    HEVC::requireEntries(reader, vps->vps_num_layer_sets_minus1, kMaxLayerSets - 1, flagsPerSet);
    // The sum is made in std::size_t. Row 0 exists only to keep the index equal to the layer set
    // number and stays empty, so code that walks the rows must not expect flags in it.
    vps->layer_id_included_flag.assign(std::size_t{vps->vps_num_layer_sets_minus1} + 1, {});
    for (std::size_t i = 1; i < vps->layer_id_included_flag.size(); ++i) {
        auto& row = vps->layer_id_included_flag[i];
        row.resize(flagsPerSet);
        for (auto& flag : row)
            flag = readU8(reader, 1);
    }
    if (partial)
        return;

    vps->vps_timing_info_present_flag = readU8(reader, 1);
    if (vps->vps_timing_info_present_flag) {
        vps->vps_num_units_in_tick = reader.readBits(32);
        vps->vps_time_scale = reader.readBits(32);
        vps->vps_poc_proportional_to_timing_flag = readU8(reader, 1);
        if (vps->vps_poc_proportional_to_timing_flag)
            vps->vps_num_ticks_poc_diff_one_minus1 = reader.readUE();
        vps->vps_num_hrd_parameters = reader.readUE();
        // There can be no more HRD structures than layer sets, so the bound comes from the count
        // read above and not from a constant.
        HEVC::requireEntries(reader, vps->vps_num_hrd_parameters, std::uint64_t{vps->vps_num_layer_sets_minus1} + 1, 1);
        if (vps->vps_num_hrd_parameters > 0) {
            vps->hrd_layer_set_idx.assign(vps->vps_num_hrd_parameters, 0);
            vps->cprms_present_flag.assign(vps->vps_num_hrd_parameters, 0);
            // The first structure always carries the common part, so its flag is implied and has
            // no bit in the stream. The loop reads the flag from the second entry on.
            vps->cprms_present_flag[0] = 1;
            for (std::size_t i = 0; i < vps->vps_num_hrd_parameters; ++i) {
                vps->hrd_layer_set_idx[i] = reader.readUE();
                if (i > 0)
                    vps->cprms_present_flag[i] = readU8(reader, 1);
                // The structures are appended, so hrd_parameters has to be empty on entry for
                // index i to match hrd_layer_set_idx and cprms_present_flag.
                vps->hrd_parameters.push_back(
                    processHrdParameters(vps->cprms_present_flag[i], vps->vps_max_sub_layers_minus1, reader));
            }
        }
    }
    vps->vps_extension_flag = readU8(reader, 1);
}

// Shared by the VPS and SPS parsers. It reads the general part first, then the presence flags of
// all lower sub-layers, and only then their data. The highest sub-layer has no entry of its own,
// as the general values describe it.
HEVC::ProfileTierLevel HevcReader::processProfileTierLevel(std::uint8_t maxNumSubLayersMinus1, BitstreamReader& reader)
{
    HEVC::ProfileTierLevel ptl;
    ptl.toDefault();
    ptl.general_profile_space = readU8(reader, 2);
    ptl.general_tier_flag = readU8(reader, 1);
    ptl.general_profile_idc = readU8(reader, 5);
    for (auto& flag : ptl.general_profile_compatibility_flag)
        flag = readU8(reader, 1);
    ptl.general_progressive_source_flag = readU8(reader, 1);
    ptl.general_interlaced_source_flag = readU8(reader, 1);
    ptl.general_non_packed_constraint_flag = readU8(reader, 1);
    ptl.general_frame_only_constraint_flag = readU8(reader, 1);
    skipReservedConstraintBits(reader);
    ptl.general_level_idc = readU8(reader, 8);

    // No 1 is added here, unlike in the ordering and HRD code: the lists cover the sub-layers
    // below the highest, and with a single sub-layer they are all empty.
    const std::size_t subLayers = maxNumSubLayersMinus1;
    ptl.sub_layer_profile_present_flag.assign(subLayers, 0);
    ptl.sub_layer_level_present_flag.assign(subLayers, 0);
    for (std::size_t i = 0; i < subLayers; ++i) {
        ptl.sub_layer_profile_present_flag[i] = readU8(reader, 1);
        ptl.sub_layer_level_present_flag[i] = readU8(reader, 1);
    }
    // The flag pairs are padded to eight, so this block takes 16 bits whenever it is present. With
    // 2 sub-layers that is 4 flag bits and 6 * 2 = 12 reserved bits. With none, neither flags nor
    // padding are coded.
    if (subLayers > 0) {
        for (std::size_t i = subLayers; i < 8; ++i)
            reader.readBits(2); // reserved_zero_2bits
    }

    ptl.sub_layer_profile_space.assign(subLayers, 0);
    ptl.sub_layer_tier_flag.assign(subLayers, 0);
    ptl.sub_layer_profile_idc.assign(subLayers, 0);
    // The inner lists start empty and grow to 32 flags only where the profile is present, so check
    // sub_layer_profile_present_flag before indexing them.
    ptl.sub_layer_profile_compatibility_flag.assign(subLayers, {});
    ptl.sub_layer_progressive_source_flag.assign(subLayers, 0);
    ptl.sub_layer_interlaced_source_flag.assign(subLayers, 0);
    ptl.sub_layer_non_packed_constraint_flag.assign(subLayers, 0);
    ptl.sub_layer_frame_only_constraint_flag.assign(subLayers, 0);
    ptl.sub_layer_level_idc.assign(subLayers, 0);
    for (std::size_t i = 0; i < subLayers; ++i) {
        // Profile and level are present independently of each other. A sub-layer can carry the 88
        // profile bits, the 8 level bits, both or neither.
        if (ptl.sub_layer_profile_present_flag[i]) {
            ptl.sub_layer_profile_space[i] = readU8(reader, 2);
            ptl.sub_layer_tier_flag[i] = readU8(reader, 1);
            ptl.sub_layer_profile_idc[i] = readU8(reader, 5);
            ptl.sub_layer_profile_compatibility_flag[i].resize(32);
            for (auto& flag : ptl.sub_layer_profile_compatibility_flag[i])
                flag = readU8(reader, 1);
            ptl.sub_layer_progressive_source_flag[i] = readU8(reader, 1);
            ptl.sub_layer_interlaced_source_flag[i] = readU8(reader, 1);
            ptl.sub_layer_non_packed_constraint_flag[i] = readU8(reader, 1);
            ptl.sub_layer_frame_only_constraint_flag[i] = readU8(reader, 1);
            skipReservedConstraintBits(reader);
        }
        ptl.sub_layer_level_idc[i] = ptl.sub_layer_level_present_flag[i] ? readU8(reader, 8) : 1;
    }
    return ptl;
}

// Reads one HRD structure for a VPS entry or for the VUI. The common part decides which optional
// fields and sub-layer structures follow, so its flags are cleared first and then steer the rest.
HEVC::HrdParameters HevcReader::processHrdParameters(bool commonInfPresentFlag, std::uint8_t maxNumSubLayersMinus1,
                                                     BitstreamReader& reader)
{
    HEVC::HrdParameters hrd;
    hrd.toDefault();
    hrd.nal_hrd_parameters_present_flag = 0;
    hrd.vcl_hrd_parameters_present_flag = 0;
    hrd.sub_pic_hrd_params_present_flag = 0;
    hrd.sub_pic_cpb_params_in_pic_timing_sei_flag = 0;
    // Without the common part the flags stay 0 and no sub-layer parameters
    // are read; only a VPS's later entries can lack it.
    if (commonInfPresentFlag) {
        hrd.nal_hrd_parameters_present_flag = readU8(reader, 1);
        hrd.vcl_hrd_parameters_present_flag = readU8(reader, 1);
        // The delay lengths and scales apply to both the NAL and VCL parameters, so they are coded
        // once if either kind is present.
        if (hrd.nal_hrd_parameters_present_flag || hrd.vcl_hrd_parameters_present_flag) {
            hrd.sub_pic_hrd_params_present_flag = readU8(reader, 1);
            if (hrd.sub_pic_hrd_params_present_flag) {
                hrd.tick_divisor_minus2 = readU8(reader, 8);
                hrd.du_cpb_removal_delay_increment_length_minus1 = readU8(reader, 5);
                hrd.sub_pic_cpb_params_in_pic_timing_sei_flag = readU8(reader, 1);
                hrd.dpb_output_delay_du_length_minus1 = readU8(reader, 5);
            }
            hrd.bit_rate_scale = readU8(reader, 4);
            hrd.cpb_size_scale = readU8(reader, 4);
            if (hrd.sub_pic_hrd_params_present_flag)
                hrd.cpb_size_du_scale = readU8(reader, 4);
            hrd.initial_cpb_removal_delay_length_minus1 = readU8(reader, 5);
            hrd.au_cpb_removal_delay_length_minus1 = readU8(reader, 5);
            hrd.dpb_output_delay_length_minus1 = readU8(reader, 5);
        }
    }

    const std::size_t subLayers = std::size_t{maxNumSubLayersMinus1} + 1;
    hrd.fixed_pic_rate_general_flag.assign(subLayers, 0);
    hrd.fixed_pic_rate_within_cvs_flag.assign(subLayers, 0);
    hrd.elemental_duration_in_tc_minus1.assign(subLayers, 0);
    hrd.low_delay_hrd_flag.assign(subLayers, 0);
    hrd.cpb_cnt_minus1.assign(subLayers, 0);
    // A list is sized only when its kind is present. An empty list therefore means that kind is
    // absent, not that there are no sub-layers.
    if (hrd.nal_hrd_parameters_present_flag)
        hrd.nal_sub_layer_hrd_parameters.resize(subLayers);
    if (hrd.vcl_hrd_parameters_present_flag)
        hrd.vcl_sub_layer_hrd_parameters.resize(subLayers);
    // This loop also runs without the common part: the rate flags and the CPB count are still
    // coded for each sub-layer, and only the NAL and VCL structures drop out.
    for (std::size_t i = 0; i < subLayers; ++i) {
        hrd.fixed_pic_rate_general_flag[i] = readU8(reader, 1);
        // A rate fixed in general is also fixed within the CVS, so the second flag is then implied
        // as 1 and no bit is read.
        hrd.fixed_pic_rate_within_cvs_flag[i] = hrd.fixed_pic_rate_general_flag[i] ? 1 : readU8(reader, 1);
        if (hrd.fixed_pic_rate_within_cvs_flag[i])
            hrd.elemental_duration_in_tc_minus1[i] = reader.readUE();
        else
            hrd.low_delay_hrd_flag[i] = readU8(reader, 1);
        // With low delay set no count is coded and it stays 0, which means one CPB. Flags 0, 0, 1
        // thus lead straight to structures with a single entry.
        if (!hrd.low_delay_hrd_flag[i])
            hrd.cpb_cnt_minus1[i] = reader.readUE();
        // When both kinds are present the NAL structure of a sub-layer comes before its VCL
        // structure, and both use the same CPB count.
        if (hrd.nal_hrd_parameters_present_flag)
            hrd.nal_sub_layer_hrd_parameters[i] =
                processSubLayerHrdParameters(hrd.sub_pic_hrd_params_present_flag, hrd.cpb_cnt_minus1[i], reader);
        if (hrd.vcl_hrd_parameters_present_flag)
            hrd.vcl_sub_layer_hrd_parameters[i] =
                processSubLayerHrdParameters(hrd.sub_pic_hrd_params_present_flag, hrd.cpb_cnt_minus1[i], reader);
    }
    return hrd;
}

// Reads the rates and sizes of the CPBs of one sub-layer. The caller passes the count and the
// sub-picture flag because neither is repeated in this part of the stream.
HEVC::SubLayerHrdParameters HevcReader::processSubLayerHrdParameters(bool sub_pic_hrd_params_present_flag,
                                                                     std::uint64_t cpb_cnt_minus1,
                                                                     BitstreamReader& reader)
{
    // Each CPB takes two ue(v) values and a flag: at least 3 bits.
    HEVC::requireAtMost(reader, cpb_cnt_minus1, kMaxCpbCount - 1);
    // The coded value is one less than the count, so there is always at least one entry, and at
    // most 32 after the check above.
    const std::uint64_t count = cpb_cnt_minus1 + 1;
    HEVC::requireEntries(reader, count, kMaxCpbCount, 3);

    HEVC::SubLayerHrdParameters params;
    params.toDefault();
    params.bit_rate_value_minus1.assign(count, 0);
    params.cpb_size_value_minus1.assign(count, 0);
    // The two sub-picture lists are sized even when their values are not coded, so the five lists
    // share one index range and hold 0 for absent values.
    params.cpb_size_du_value_minus1.assign(count, 0);
    params.bit_rate_du_value_minus1.assign(count, 0);
    params.cbr_flag.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        params.bit_rate_value_minus1[i] = reader.readUE();
        params.cpb_size_value_minus1[i] = reader.readUE();
        // The sub-picture pair lies between the CPB size and cbr_flag, so a wrong flag from the
        // caller would misread every field after it.
        if (sub_pic_hrd_params_present_flag) {
            params.cpb_size_du_value_minus1[i] = reader.readUE();
            params.bit_rate_du_value_minus1[i] = reader.readUE();
        }
        params.cbr_flag[i] = readU8(reader, 1);
    }
    return params;
}
