// pic_parameter_set_rbsp( ), first edition of H.265. Absent elements get the
// values H.265 infers, so a slice header parse finds every field set.
#include "h265/HevcReader.h"

#include "h265/HevcLimits.h"

namespace {

// H.265 7.4.3.3.1: the default reference index counts lie in 0 to 14.
constexpr std::uint64_t kMaxNumRefIdxMinus1 = 14;
// Table A.6 (A.4.2): at most 20 tile columns and 22 tile rows at any level.
constexpr std::uint64_t kMaxTileColumnsMinus1 = 19;
// The limits are kept in the coded minus1 form, so they compare directly with the element read: 22
// rows are coded as 21.
constexpr std::uint64_t kMaxTileRowsMinus1 = 21;

// Keeps the low eight bits of the result, so bits must not exceed 8. The calls in this file ask
// for 1 or 3.
std::uint8_t readU8(BitstreamReader& reader, std::uint64_t bits)
{
    return static_cast<std::uint8_t>(reader.readBits(bits));
}

// The list gets its full length before the first element is read, so the caller must have bounded
// count beforehand. A count of 0 leaves an empty list and consumes no bits.
void readSizes(BitstreamReader& reader, std::uint32_t count, std::vector<std::uint32_t>& sizes)
{
    sizes.assign(count, 0);
    for (auto& size : sizes)
        size = reader.readUE();
}

void readTiles(HEVC::PPS& pps, BitstreamReader& reader)
{
    pps.num_tile_columns_minus1 = reader.readUE();
    pps.num_tile_rows_minus1 = reader.readUE();
    // Both counts are tested before readSizes allocates from them. The last argument is the least
    // number of bits an entry can take: the shortest ue(v) code is a single bit.
    HEVC::requireEntries(reader, pps.num_tile_columns_minus1, kMaxTileColumnsMinus1, 1);
    HEVC::requireEntries(reader, pps.num_tile_rows_minus1, kMaxTileRowsMinus1, 1);
    pps.uniform_spacing_flag = readU8(reader, 1);
    if (!pps.uniform_spacing_flag) {
        // The minus1 value is itself the number of coded sizes, because the last column and row
        // take what remains of the picture. Four columns give num_tile_columns_minus1 = 3 and
        // three coded widths.
        readSizes(reader, pps.num_tile_columns_minus1, pps.column_width_minus1);
        readSizes(reader, pps.num_tile_rows_minus1, pps.row_height_minus1);
    }
    pps.loop_filter_across_tiles_enabled_flag = readU8(reader, 1);
}

void readDeblockingControl(HEVC::PPS& pps, BitstreamReader& reader)
{
    pps.deblocking_filter_override_enabled_flag = readU8(reader, 1);
    pps.pps_deblocking_filter_disabled_flag = readU8(reader, 1);
    // The offsets are present in the stream just when the filter stays enabled. Reading them in
    // the disabled case would shift every later element of the PPS.
    if (pps.pps_deblocking_filter_disabled_flag) {
        pps.pps_beta_offset_div2 = 0;
        pps.pps_tc_offset_div2 = 0;
    } else {
        pps.pps_beta_offset_div2 = reader.readSE();
        pps.pps_tc_offset_div2 = reader.readSE();
    }
}

}

// Reads in bitstream order, and each element starts where the one before it ended, so the reads
// can't be reordered. Later branches depend on flags stored earlier. The unit is filled in place;
// entering it in the map that slices search is not done here.
void HevcReader::processPPS(const std::shared_ptr<HEVC::PPS>& ppsUnit, BitstreamReader& reader, bool /*partial*/)
{
    HEVC::PPS& pps = *ppsUnit;
    pps.pps_pic_parameter_set_id = reader.readUE();
    pps.pps_seq_parameter_set_id = reader.readUE();
    pps.dependent_slice_segments_enabled_flag = readU8(reader, 1);
    pps.output_flag_present_flag = readU8(reader, 1);
    // Three bits, so 0 to 7. An independent slice segment reads this many reserved flags before
    // its slice_type.
    pps.num_extra_slice_header_bits = readU8(reader, 3);
    pps.sign_data_hiding_enabled_flag = readU8(reader, 1);
    pps.cabac_init_present_flag = readU8(reader, 1);
    pps.num_ref_idx_l0_default_active_minus1 = reader.readUE();
    // A slice without an override copies this default, and the slice parse tests just the
    // overriding counts. This bound therefore also covers the lists such a slice sizes from it.
    HEVC::requireAtMost(reader, pps.num_ref_idx_l0_default_active_minus1, kMaxNumRefIdxMinus1);
    pps.num_ref_idx_l1_default_active_minus1 = reader.readUE();
    HEVC::requireAtMost(reader, pps.num_ref_idx_l1_default_active_minus1, kMaxNumRefIdxMinus1);
    pps.init_qp_minus26 = reader.readSE();
    pps.constrained_intra_pred_flag = readU8(reader, 1);
    pps.transform_skip_enabled_flag = readU8(reader, 1);
    pps.cu_qp_delta_enabled_flag = readU8(reader, 1);
    // The depth is coded just when cu_qp_delta_enabled_flag is set; otherwise 0 is inferred and no
    // bits are consumed.
    pps.diff_cu_qp_delta_depth = pps.cu_qp_delta_enabled_flag ? reader.readUE() : 0;
    pps.pps_cb_qp_offset = reader.readSE();
    pps.pps_cr_qp_offset = reader.readSE();
    pps.pps_slice_chroma_qp_offsets_present_flag = readU8(reader, 1);
    pps.weighted_pred_flag = readU8(reader, 1);
    pps.weighted_bipred_flag = readU8(reader, 1);
    pps.transquant_bypass_enabled_flag = readU8(reader, 1);
    pps.tiles_enabled_flag = readU8(reader, 1);
    pps.entropy_coding_sync_enabled_flag = readU8(reader, 1);
    if (pps.tiles_enabled_flag) {
        readTiles(pps, reader);
    } else {
        // Without tiles the picture counts as one tile: minus1 values of 0 stand for one column
        // and one row.
        pps.num_tile_columns_minus1 = 0;
        pps.num_tile_rows_minus1 = 0;
        pps.uniform_spacing_flag = 1;
        pps.loop_filter_across_tiles_enabled_flag = 1;
    }
    pps.pps_loop_filter_across_slices_enabled_flag = readU8(reader, 1);
    pps.deblocking_filter_control_present_flag = readU8(reader, 1);
    if (pps.deblocking_filter_control_present_flag) {
        readDeblockingControl(pps, reader);
    } else {
        // With these two zeros a slice reads no override flag and inherits an enabled deblocking
        // filter.
        pps.deblocking_filter_override_enabled_flag = 0;
        pps.pps_deblocking_filter_disabled_flag = 0;
    }
    pps.pps_scaling_list_data_present_flag = readU8(reader, 1);
    // The lists vary in length, so they have to be parsed even by a user who doesn't need them:
    // the next flag starts where they end.
    if (pps.pps_scaling_list_data_present_flag)
        pps.scaling_list_data = processScalingListData(reader);
    pps.lists_modification_present_flag = readU8(reader, 1);
    pps.log2_parallel_merge_level_minus2 = reader.readUE();
    pps.slice_segment_header_extension_present_flag = readU8(reader, 1);
    // The parse ends with this flag. Extension data that may follow it is left unread.
    pps.pps_extension_flag = readU8(reader, 1);
}
