// The slice header after the order counts, read only to see that every
// field lies where H.264 allows it: noise that reads as a slice start
// rarely gets through reference lists, weights, marking, CABAC init and
// deblocking fields, and the CABAC alignment bits, all ones.

#include "h264/NalDecoder.h"

#include "core/bit_reader.h"

namespace {
enum SliceKind : std::uint32_t { P = 0, B = 1, I = 2, SP = 3, SI = 4 };

constexpr std::uint32_t kMaxRedundantPicCnt = 127;
constexpr std::uint32_t kMaxFrameRefIdxMinus1 = 15;
constexpr std::uint32_t kMaxFieldRefIdxMinus1 = 31;
constexpr std::uint32_t kEndOfModifications = 3;
constexpr std::uint32_t kMaxLog2WeightDenom = 7;
constexpr std::int32_t kWeightLimit = 128;
constexpr std::uint32_t kMaxMemoryOperation = 6;
// More operations than any decoder keeps (the picture buffer's frames, both fields, and some).
constexpr std::uint32_t kMaxMemoryOperations = 66;
constexpr std::uint32_t kMaxCabacInitIdc = 2;
constexpr std::int32_t kMaxQp = 51;
constexpr std::uint32_t kMaxDeblockingIdc = 2;
constexpr std::int32_t kMaxFilterOffset = 6;

// Wide: a QP is a sum of fields the file sets, each up to 2^31.
bool within(std::int64_t value, std::int64_t low, std::int64_t high)
{
    return value >= low && value <= high;
}

// A weight and an offset: both signed 8-bit quantities.
bool weightFits(BitReader& reader)
{
    const std::int32_t weight = reader.readSE();
    const std::int32_t offset = reader.readSE();
    return within(weight, -kWeightLimit, kWeightLimit - 1) && within(offset, -kWeightLimit, kWeightLimit - 1);
}
}

bool NalDecoder::sliceHeaderTailFits(BitReader& reader, const SliceHeaderInfo& slice) const
{
    const std::uint32_t kind = slice.slice_type % 5;
    const bool bSlice = kind == B;
    const bool predicted = kind == P || kind == SP || bSlice;
    if (redundant_pic_cnt_present_flag && reader.readUE() > kMaxRedundantPicCnt) return false;
    if (bSlice) reader.readBits(1); // direct_spatial_mv_pred_flag
    std::uint32_t refsL0 = num_ref_idx_l0_default_active_minus1;
    std::uint32_t refsL1 = num_ref_idx_l1_default_active_minus1;
    if (predicted && reader.readBits(1)) { // num_ref_idx_active_override_flag
        const std::uint32_t most = slice.field_pic_flag ? kMaxFieldRefIdxMinus1 : kMaxFrameRefIdxMinus1;
        refsL0 = reader.readUE();
        if (bSlice) refsL1 = reader.readUE();
        if (refsL0 > most || refsL1 > most) return false;
    }
    if (predicted && !refListModificationFits(reader, refsL0)) return false;
    if (bSlice && !refListModificationFits(reader, refsL1)) return false;
    const bool weighted = (weighted_pred_flag && (kind == P || kind == SP)) || (weighted_bipred_idc == 1 && bSlice);
    if (weighted && !predWeightTableFits(reader, refsL0, refsL1, bSlice)) return false;
    if (slice.nal_ref_idc != 0 && !refPicMarkingFits(reader, slice)) return false;
    if (entropy_coding_mode_flag && predicted && reader.readUE() > kMaxCabacInitIdc) return false;
    const std::int32_t lowestQp = -6 * static_cast<std::int32_t>(bit_depth_luma_minus8);
    if (!within(std::int64_t {26} + pic_init_qp_minus26 + reader.readSE(), lowestQp, kMaxQp)) return false;
    if (kind == SP || kind == SI) {
        if (kind == SP) reader.readBits(1); // sp_for_switch_flag
        if (!within(std::int64_t {26} + pic_init_qs_minus26 + reader.readSE(), 0, kMaxQp)) return false;
    }
    if (deblocking_filter_control_present_flag && !deblockingFits(reader)) return false;
    // CABAC slice data begins on a byte boundary, padded with ones.
    if (entropy_coding_mode_flag)
        while (reader.ok() && reader.bitsLeft() % 8 != 0)
            if (reader.readBits(1) != 1) return false;
    return reader.ok();
}

bool NalDecoder::refListModificationFits(BitReader& reader, std::uint32_t refs) const
{
    if (!reader.readBits(1)) return reader.ok(); // ref_pic_list_modification_flag
    // One operation for each entry of the list at most, then the end.
    for (std::uint32_t count = 0; count <= refs + 1 && reader.ok(); ++count) {
        const std::uint32_t idc = reader.readUE();
        if (idc == kEndOfModifications) return true;
        if (idc > kEndOfModifications) return false;
        reader.readUE(); // abs_diff_pic_num_minus1 or long_term_pic_num
    }
    return false;
}

bool NalDecoder::predWeightTableFits(BitReader& reader, std::uint32_t refsL0, std::uint32_t refsL1, bool bSlice) const
{
    const bool chroma = separate_colour_plane_flag == 0 && chroma_format_idc != 0;
    if (reader.readUE() > kMaxLog2WeightDenom) return false;
    if (chroma && reader.readUE() > kMaxLog2WeightDenom) return false;
    const auto listFits = [&](std::uint32_t refs) {
        for (std::uint32_t i = 0; i <= refs && reader.ok(); ++i) {
            if (reader.readBits(1) && !weightFits(reader)) return false;
            if (chroma && reader.readBits(1) && !(weightFits(reader) && weightFits(reader))) return false;
        }
        return true;
    };
    return listFits(refsL0) && (!bSlice || listFits(refsL1));
}

bool NalDecoder::refPicMarkingFits(BitReader& reader, const SliceHeaderInfo& slice) const
{
    if (slice.nal_unit_type == 5) {
        reader.readBits(2); // no_output_of_prior_pics_flag, long_term_reference_flag
        return reader.ok();
    }
    if (!reader.readBits(1)) return reader.ok(); // adaptive_ref_pic_marking_mode_flag
    for (std::uint32_t count = 0; count < kMaxMemoryOperations && reader.ok(); ++count) {
        const std::uint32_t operation = reader.readUE();
        if (operation == 0) return true;
        if (operation > kMaxMemoryOperation) return false;
        if (operation == 1 || operation == 3) reader.readUE(); // difference_of_pic_nums_minus1
        if (operation == 2) reader.readUE(); // long_term_pic_num
        if (operation == 3 || operation == 6) reader.readUE(); // long_term_frame_idx
        if (operation == 4) reader.readUE(); // max_long_term_frame_idx_plus1
    }
    return false;
}

bool NalDecoder::deblockingFits(BitReader& reader) const
{
    const std::uint32_t idc = reader.readUE();
    if (idc > kMaxDeblockingIdc) return false;
    if (idc == 1) return true;
    const std::int32_t alpha = reader.readSE();
    const std::int32_t beta = reader.readSE();
    return within(alpha, -kMaxFilterOffset, kMaxFilterOffset) && within(beta, -kMaxFilterOffset, kMaxFilterOffset);
}
