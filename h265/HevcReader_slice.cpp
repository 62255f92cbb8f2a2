// slice_segment_header( ), first edition of H.265, with the rules that make a
// slice found in damaged bytes plausible. Whether a broken rule ends the parse
// is the checks' choice; the counts that size a list are bounded here all the
// same, so a parse that goes on past a rule never sizes a list from it.
#include "h265/HevcReader.h"

#include "h265/HevcLimits.h"
#include "h265/HevcSliceHelpers.h"

#include <algorithm>
#include <limits>

namespace {

using HEVC::SyntaxCheck;

constexpr std::uint32_t kSliceB = 0;
constexpr std::uint32_t kSliceP = 1;
constexpr std::uint32_t kMaxSliceType = 2;
// In minus1 form: 14 stands for 15 active reference pictures in a list.
constexpr std::uint32_t kMaxNumRefIdxMinus1 = 14;
constexpr std::uint32_t kMaxLumaLog2WeightDenom = 7;
// The merge candidate count is 5 minus the coded value, so 0 to 4 stands for 5 down to 1
// candidates.
constexpr std::uint32_t kMaxFiveMinusMaxNumMergeCand = 4;
constexpr std::int32_t kMaxChromaQpOffset = 12;
// The coded offsets are halved, so -6 to 6 stands for filter offsets of -12 to 12.
constexpr std::int32_t kMaxFilterOffsetDiv2 = 6;
// 31 stands for 32-bit offsets.
constexpr std::uint32_t kMaxOffsetLenMinus1 = 31;
constexpr std::uint32_t kMaxExtensionLength = 256;
// Long-term entries: at most 32 candidates from the SPS plus one DPB's worth
// of pictures coded in the slice.
constexpr std::uint64_t kMaxLongTermEntries = 32 + 16;

std::uint8_t readU8(BitstreamReader& reader, std::uint64_t bits)
{
    return static_cast<std::uint8_t>(reader.readBits(bits));
}

// Both ends belong to the range. Taking 64-bit arguments lets signed and unsigned 32-bit elements
// be compared without changing their value.
bool outside(std::int64_t value, std::int64_t low, std::int64_t high)
{
    return value < low || value > high;
}

// True when the parse ends: the value broke its rule and the owner stops.
bool stopsAt(HEVC::SyntaxChecks& checks, bool broken, SyntaxCheck check, std::int64_t value, std::int64_t low,
             std::int64_t high)
{
    // The checks are called just for a broken rule, and their answer decides whether the parse
    // ends. If they let it go on, the bad value stays in the slice, so code after a passed stopsAt
    // can't assume that the value is in range.
    return broken && checks.violated({check, value, low, high});
}

// NAL unit types 19 and 20 are the two IDR kinds, without and with the promise that no leading
// pictures follow in the order 20, 19. Their slice headers carry no picture order count and no
// reference picture sets.
bool isIdr(std::uint32_t nal_unit_type)
{
    return nal_unit_type == 19 || nal_unit_type == 20;
}

// Reads the long-term entries into five parallel lists that share one index: entries chosen from
// the SPS candidates come first, those coded in the slice follow. Returns false when the checks
// end the parse, which happens before the lists are sized.
bool parseLongTermPictures(HEVC::Slice& slice, BitstreamReader& reader, const HEVC::SPS& sps,
                           std::uint32_t pocLsbBits, HEVC::SyntaxChecks& checks)
{
    // Without candidates in the SPS the count isn't coded, and the slice keeps the value it came
    // with.
    if (sps.num_long_term_ref_pics_sps > 0)
        slice.num_long_term_sps = reader.readUE();
    slice.num_long_term_pics = reader.readUE();
    if (stopsAt(checks, slice.num_long_term_sps > sps.num_long_term_ref_pics_sps, SyntaxCheck::NumLongTermSps,
                slice.num_long_term_sps, 0, sps.num_long_term_ref_pics_sps))
        return false;
    // Added in 64 bits, since two damaged 32-bit counts could wrap to a small sum: 4294967295 + 2
    // would become 1 and slip past the bound below.
    const std::uint64_t entries = std::uint64_t{slice.num_long_term_sps} + slice.num_long_term_pics;
    // Each entry holds at least its delta_poc_msb_present_flag.
    HEVC::requireEntries(reader, entries, kMaxLongTermEntries, 1);
    // All five lists get the full length although an entry fills just some of them. The zeros
    // stand for what an entry doesn't code, and one index stays valid in each list.
    slice.lt_idx_sps.assign(entries, 0);
    slice.poc_lsb_lt.assign(entries, 0);
    slice.used_by_curr_pic_lt_flag.assign(entries, 0);
    slice.delta_poc_msb_present_flag.assign(entries, 0);
    slice.delta_poc_msb_cycle_lt.assign(entries, 0);
    // Five candidates need 3 bits. With a single candidate the index isn't coded, and the 0 from
    // the assignment above already selects it.
    const std::uint32_t candidateBits = HEVC::ceilLog2(sps.num_long_term_ref_pics_sps);
    for (std::size_t i = 0; i < entries; ++i) {
        if (i < slice.num_long_term_sps) {
            if (sps.num_long_term_ref_pics_sps > 1)
                slice.lt_idx_sps[i] = reader.readBits(candidateBits);
        } else {
            // The width is the one used for the slice's own pic_order_cnt_lsb, which is why the
            // caller passes it in. An SPS candidate has its LSBs and its used flag in the SPS, so
            // neither is coded in that branch.
            slice.poc_lsb_lt[i] = reader.readBits(pocLsbBits);
            slice.used_by_curr_pic_lt_flag[i] = readU8(reader, 1);
        }
        slice.delta_poc_msb_present_flag[i] = readU8(reader, 1);
        if (slice.delta_poc_msb_present_flag[i])
            slice.delta_poc_msb_cycle_lt[i] = reader.readUE();
    }
    return true;
}

// The picture order count and reference picture sets, absent from IDR slices.
bool parseReferencePictureSets(HEVC::Slice& slice, BitstreamReader& reader, const HEVC::SPS& sps,
                               HEVC::SyntaxChecks& checks)
{
    // Widened before adding 4, so a damaged SPS value near 2^32 can't wrap to a short width. A
    // coded 4 gives 8-bit LSBs; 31 bits is the largest width that passes the rule below.
    const std::uint64_t pocLsbBits = std::uint64_t{sps.log2_max_pic_order_cnt_lsb_minus4} + 4;
    if (stopsAt(checks, pocLsbBits >= 32, SyntaxCheck::PocLsbLength, static_cast<std::int64_t>(pocLsbBits), 0, 31))
        return false;
    slice.slice_pic_order_cnt_lsb = reader.readBits(pocLsbBits);
    slice.short_term_ref_pic_set_sps_flag = readU8(reader, 1);
    if (!slice.short_term_ref_pic_set_sps_flag) {
        bool failed = false;
        // An index equal to the number of SPS sets marks the set as coded in the slice header. The
        // SPS sets go along because such a set may be predicted from one of them.
        slice.short_term_ref_pic_set =
            HevcReader::parseShortTermRefPicSet(sps.num_short_term_ref_pic_sets, sps.num_short_term_ref_pic_sets,
                                                sps.short_term_ref_pic_set, sps, reader, checks, failed);
        if (stopsAt(checks, failed, SyntaxCheck::SliceShortTermSet, 0, 0, 0))
            return false;
    } else if (sps.num_short_term_ref_pic_sets > 1) {
        // Coded just when there is a choice: five sets take 3 bits, while a lone set takes none
        // and leaves the index as it was.
        slice.short_term_ref_pic_set_idx =
            static_cast<std::uint8_t>(reader.readBits(HEVC::ceilLog2(sps.num_short_term_ref_pic_sets)));
    }
    if (sps.long_term_ref_pics_present_flag &&
        !parseLongTermPictures(slice, reader, sps, static_cast<std::uint32_t>(pocLsbBits), checks))
        return false;
    // Must be read before the inter fields, which use this flag to decide whether the collocated
    // picture elements are present.
    if (sps.sps_temporal_mvp_enabled_flag)
        slice.slice_temporal_mvp_enabled_flag = readU8(reader, 1);
    return true;
}

// Bundles references to the lists of one direction of a PredWeightTable, so that readWeightList
// serves L0 and L1 alike. It owns nothing: passing it by value copies the references, and the
// table must outlive it.
struct WeightList {
    std::vector<std::uint8_t>& luma_weight_flag;
    std::vector<std::uint8_t>& chroma_weight_flag;
    std::vector<std::int32_t>& delta_luma_weight;
    std::vector<std::int32_t>& luma_offset;
    // In each pair index 0 is Cb and index 1 is Cr.
    std::vector<HEVC::PredWeightTable::ChromaPair>& delta_chroma_weight;
    std::vector<HEVC::PredWeightTable::ChromaPair>& delta_chroma_offset;
};

// Follows the coded order: the luma flags of all entries, then the chroma flags of all entries,
// then the values entry by entry. The flags are stored first because they decide which values are
// present.
void readWeightList(BitstreamReader& reader, std::uint32_t numRefIdxActiveMinus1, bool chroma, WeightList list)
{
    // Widened before adding 1, so an unchecked 4294967295 becomes 2^32 and fails the bound below
    // instead of wrapping to 0.
    const std::uint64_t count = std::uint64_t{numRefIdxActiveMinus1} + 1;
    HEVC::requireEntries(reader, count, kMaxNumRefIdxMinus1 + 1, 1);
    list.luma_weight_flag.assign(count, 0);
    for (auto& flag : list.luma_weight_flag)
        flag = readU8(reader, 1);
    // Sized even without chroma, because the value loop below tests this flag for each entry. The
    // zeros then skip the chroma values.
    list.chroma_weight_flag.assign(count, 0);
    if (chroma) {
        for (auto& flag : list.chroma_weight_flag)
            flag = readU8(reader, 1);
    }
    // An entry whose flag is 0 keeps these zeros: no change from the default weight and no offset.
    list.delta_luma_weight.assign(count, 0);
    list.luma_offset.assign(count, 0);
    list.delta_chroma_weight.assign(count, {});
    list.delta_chroma_offset.assign(count, {});
    for (std::size_t i = 0; i < count; ++i) {
        if (list.luma_weight_flag[i]) {
            list.delta_luma_weight[i] = reader.readSE();
            list.luma_offset[i] = reader.readSE();
        }
        if (list.chroma_weight_flag[i]) {
            // Weight and offset alternate per component: Cb weight, Cb offset, Cr weight, Cr
            // offset. Reading both weights first would swap values.
            for (std::size_t j = 0; j < 2; ++j) {
                list.delta_chroma_weight[i][j] = reader.readSE();
                list.delta_chroma_offset[i][j] = reader.readSE();
            }
        }
    }
}

// Reads one fixed-width index per active reference. The index picks a picture among those
// available to the current picture, so its width depends on their number and not on the list
// length.
void readListEntries(BitstreamReader& reader, std::uint32_t numRefIdxActiveMinus1, std::uint32_t entryBits,
                     std::vector<std::uint32_t>& entries)
{
    const std::uint64_t count = std::uint64_t{numRefIdxActiveMinus1} + 1;
    // With at most one picture to choose from entryBits is 0; the entry is then counted as one bit
    // so that the size test never works with a zero width.
    HEVC::requireEntries(reader, count, kMaxNumRefIdxMinus1 + 1, entryBits > 0 ? entryBits : 1);
    entries.assign(count, 0);
    for (auto& entry : entries)
        entry = reader.readBits(entryBits);
}

}

// Ties the parse to this reader: its own parameter set maps, and checks bound to the reader and
// the slice. The work is done in parseSliceHeader, which gets all three as arguments.
void HevcReader::processSliceHeader(const std::shared_ptr<HEVC::Slice>& slice, BitstreamReader& reader,
                                    bool /*partial*/)
{
    UnitChecks checks(*this, slice);
    parseSliceHeader(*slice, reader, m_ppsMap, m_spsMap, checks);
}

// Fills the slice in bitstream order. An element that isn't coded is mostly left as it came, so
// the slice should arrive with its inferred values in place. On an early return the fields read so
// far stay in the slice, and what follows keeps its earlier values.
void HevcReader::parseSliceHeader(HEVC::Slice& slice, BitstreamReader& reader, const PpsMap& ppsMap,
                                  const SpsMap& spsMap, HEVC::SyntaxChecks& checks)
{
    slice.first_slice_segment_in_pic_flag = readU8(reader, 1);
    // Types 16 to 23 are the random access range, where this flag is coded. It comes before the
    // PPS id, so a wrong decision here would misread the id.
    if (slice.nal_unit_type >= 16 && slice.nal_unit_type <= 23)
        slice.no_output_of_prior_pics_flag = readU8(reader, 1);
    slice.slice_pic_parameter_set_id = reader.readUE();

    const auto ppsEntry = ppsMap.find(slice.slice_pic_parameter_set_id);
    // A null entry counts as missing. The answer of the checks is ignored here and for the SPS:
    // without the parameter sets the layout of the remaining bits is unknown, so the parse can't
    // go on.
    if (ppsEntry == ppsMap.end() || !ppsEntry->second) {
        checks.violated({SyntaxCheck::SlicePpsMissing, slice.slice_pic_parameter_set_id, 0, 0});
        return;
    }
    const HEVC::PPS& pps = *ppsEntry->second;
    // The slice names just its PPS; the SPS is found through the id stored there.
    const auto spsEntry = spsMap.find(pps.pps_seq_parameter_set_id);
    if (spsEntry == spsMap.end() || !spsEntry->second) {
        checks.violated({SyntaxCheck::SliceSpsMissing, pps.pps_seq_parameter_set_id, 0, 0});
        return;
    }
    const HEVC::SPS& sps = *spsEntry->second;
    // The geometry gives the width of the slice address and the entry point bound. The
    // dereferences below rely on failAsEndOfData not returning when it is empty.
    const auto geometry = HEVC::pictureGeometry(sps);
    if (!geometry)
        HEVC::failAsEndOfData(reader);

    // The first segment starts at address 0, so neither element is coded for it. Otherwise the
    // width follows from the picture size: 1920x1080 with 64x64 blocks has 30 * 17 = 510 of them,
    // and the address takes 9 bits.
    if (!slice.first_slice_segment_in_pic_flag) {
        if (pps.dependent_slice_segments_enabled_flag)
            slice.dependent_slice_segment_flag = readU8(reader, 1);
        slice.slice_segment_address = reader.readBits(HEVC::ceilLog2(geometry->PicSizeInCtbsY));
    }
    // A dependent segment shares these fields with the preceding independent one, so its header
    // doesn't code them. Entry points and the extension follow in both kinds, which is why they
    // are parsed outside this condition.
    if (!slice.dependent_slice_segment_flag && !parseIndependentSliceFields(slice, reader, pps, sps, checks))
        return;
    if (!parseEntryPoints(slice, reader, pps, geometry->PicHeightInCtbsY, checks))
        return;
    if (pps.slice_segment_header_extension_present_flag) {
        slice.slice_segment_header_extension_length = reader.readUE();
        if (stopsAt(checks, slice.slice_segment_header_extension_length > kMaxExtensionLength,
                    SyntaxCheck::ExtensionLength, slice.slice_segment_header_extension_length, 0, kMaxExtensionLength))
            return;
        // Bounds the length again before the list is sized, because the checks may have let a
        // length above 256 pass. Each entry is one byte, hence 8 bits.
        HEVC::requireEntries(reader, slice.slice_segment_header_extension_length, kMaxExtensionLength, 8);
        slice.slice_segment_header_extension_data_byte.assign(slice.slice_segment_header_extension_length, 0);
        for (auto& byte : slice.slice_segment_header_extension_data_byte)
            byte = readU8(reader, 8);
    }
}

// Parses what an independent segment adds to the header. The order matters beyond the bit
// positions: the reference picture sets must be known before the inter fields, which count the
// usable pictures. False means that the checks ended the parse.
bool HevcReader::parseIndependentSliceFields(HEVC::Slice& slice, BitstreamReader& reader, const HEVC::PPS& pps,
                                             const HEVC::SPS& sps, HEVC::SyntaxChecks& checks)
{
    slice.slice_reserved_flag.assign(pps.num_extra_slice_header_bits, 0);
    for (auto& flag : slice.slice_reserved_flag)
        flag = reader.readBits(1);
    slice.slice_type = reader.readUE();
    if (stopsAt(checks, slice.slice_type > kMaxSliceType, SyntaxCheck::SliceType, slice.slice_type, 0, kMaxSliceType))
        return false;
    if (pps.output_flag_present_flag)
        slice.pic_output_flag = readU8(reader, 1);
    if (sps.separate_colour_plane_flag)
        slice.colour_plane_id = readU8(reader, 2);
    // An IDR picture refers to no earlier picture, so its header goes straight on to the SAO
    // flags.
    if (!isIdr(slice.nal_unit_type) && !parseReferencePictureSets(slice, reader, sps, checks))
        return false;
    if (sps.sample_adaptive_offset_enabled_flag) {
        slice.slice_sao_luma_flag = readU8(reader, 1);
        slice.slice_sao_chroma_flag = readU8(reader, 1);
    }
    slice.num_ref_idx_l0_active_minus1 = pps.num_ref_idx_l0_default_active_minus1;
    slice.num_ref_idx_l1_active_minus1 = pps.num_ref_idx_l1_default_active_minus1;
    if ((slice.slice_type == kSliceP || slice.slice_type == kSliceB) &&
        !parseInterSliceFields(slice, reader, pps, sps, checks))
        return false;
    return parseQpAndFilterFields(slice, reader, pps, sps, checks);
}

bool HevcReader::parseInterSliceFields(HEVC::Slice& slice, BitstreamReader& reader, const HEVC::PPS& pps,
                                       const HEVC::SPS& sps, HEVC::SyntaxChecks& checks)
{
    const bool isB = slice.slice_type == kSliceB;
    slice.num_ref_idx_active_override_flag = readU8(reader, 1);
    if (slice.num_ref_idx_active_override_flag) {
        slice.num_ref_idx_l0_active_minus1 = reader.readUE();
        if (stopsAt(checks, slice.num_ref_idx_l0_active_minus1 > kMaxNumRefIdxMinus1, SyntaxCheck::NumRefIdxL0,
                    slice.num_ref_idx_l0_active_minus1, 0, kMaxNumRefIdxMinus1))
            return false;
        // A P slice codes no L1 count even with the override set; its L1 field keeps the PPS
        // default.
        if (isB) {
            slice.num_ref_idx_l1_active_minus1 = reader.readUE();
            if (stopsAt(checks, slice.num_ref_idx_l1_active_minus1 > kMaxNumRefIdxMinus1, SyntaxCheck::NumRefIdxL1,
                        slice.num_ref_idx_l1_active_minus1, 0, kMaxNumRefIdxMinus1))
                return false;
        }
    }
    // Reordering needs at least two usable pictures, so with fewer the structure isn't coded. The
    // count draws on the reference picture sets parsed earlier in this header.
    if (pps.lists_modification_present_flag && HEVC::calcNumPicTotalCurr(slice, sps) > 1)
        slice.ref_pic_lists_modification = parseRefPicListModification(reader, slice, sps);
    if (isB)
        slice.mvd_l1_zero_flag = readU8(reader, 1);
    if (pps.cabac_init_present_flag)
        slice.cabac_init_flag = readU8(reader, 1);
    // A P slice has no choice of list, so collocated_from_l0_flag isn't coded and the value it
    // came with decides the next test. That value must be 1 for the test to look at L0.
    if (slice.slice_temporal_mvp_enabled_flag) {
        if (isB)
            slice.collocated_from_l0_flag = readU8(reader, 1);
        // The index is coded just when the chosen list has more than one entry; with a single
        // entry it can only be 0.
        if ((slice.collocated_from_l0_flag && slice.num_ref_idx_l0_active_minus1 > 0) ||
            (!slice.collocated_from_l0_flag && slice.num_ref_idx_l1_active_minus1 > 0)) {
            slice.collocated_ref_idx = reader.readUE();
            const std::int32_t bound = collocatedRefIdxBound(slice);
            // The test for a positive bound comes before the cast, which would turn -1 into
            // 4294967295. For a list of three pictures the bound is 2, so an index of 3 breaks the
            // rule.
            if (stopsAt(checks, bound > 0 && slice.collocated_ref_idx > static_cast<std::uint32_t>(bound),
                        SyntaxCheck::CollocatedRefIdx, slice.collocated_ref_idx, 0, bound))
                return false;
        }
    }
    // P and B slices have separate enabling flags in the PPS, and the table is present just when
    // the flag for this slice type is set.
    if ((pps.weighted_pred_flag && slice.slice_type == kSliceP) ||
        (pps.weighted_bipred_flag && slice.slice_type == kSliceB)) {
        slice.pred_weight_table = parsePredWeightTable(reader, slice, sps);
        // The denominator is the first element of the table but is tested after the whole table
        // has been read. A violation therefore leaves the reader behind the table.
        const std::uint32_t denom = slice.pred_weight_table.luma_log2_weight_denom;
        if (stopsAt(checks, denom > kMaxLumaLog2WeightDenom, SyntaxCheck::LumaLog2WeightDenom, denom, 0,
                    kMaxLumaLog2WeightDenom))
            return false;
    }
    slice.five_minus_max_num_merge_cand = reader.readUE();
    return !stopsAt(checks, slice.five_minus_max_num_merge_cand > kMaxFiveMinusMaxNumMergeCand,
                    SyntaxCheck::MaxNumMergeCand, slice.five_minus_max_num_merge_cand, 0,
                    kMaxFiveMinusMaxNumMergeCand);
}

bool HevcReader::parseQpAndFilterFields(HEVC::Slice& slice, BitstreamReader& reader, const HEVC::PPS& pps,
                                        const HEVC::SPS& sps, HEVC::SyntaxChecks& checks)
{
    // SliceQpY = 26 + init_qp_minus26 + slice_qp_delta lies in -QpBdOffsetY to 51.
    slice.slice_qp_delta = reader.readSE();
    // Solves the range above for slice_qp_delta. With 10-bit luma and init_qp_minus26 = 0 the
    // lower end is -12 - 26 = -38, and 26 - 38 gives -12, the lowest QP. The first operand is 64
    // bits wide, so an extreme init_qp_minus26 can't overflow.
    const std::int64_t qpLow = -6 * std::int64_t{sps.bit_depth_luma_minus8} - 26 - pps.init_qp_minus26;
    // The upper end doesn't depend on the bit depth: init_qp_minus26 = 4 gives 21, and 26 + 4 + 21
    // = 51.
    const std::int64_t qpHigh = 25 - std::int64_t{pps.init_qp_minus26};
    if (stopsAt(checks, outside(slice.slice_qp_delta, qpLow, qpHigh), SyntaxCheck::SliceQpDelta, slice.slice_qp_delta,
                qpLow, qpHigh))
        return false;

    if (pps.pps_slice_chroma_qp_offsets_present_flag) {
        // Both offsets are read before either is tested, so a bad Cb value still leaves the Cr
        // value stored.
        slice.slice_cb_qp_offset = reader.readSE();
        slice.slice_cr_qp_offset = reader.readSE();
        if (stopsAt(checks, outside(slice.slice_cb_qp_offset, -kMaxChromaQpOffset, kMaxChromaQpOffset),
                    SyntaxCheck::SliceCbQpOffset, slice.slice_cb_qp_offset, -kMaxChromaQpOffset, kMaxChromaQpOffset))
            return false;
        if (stopsAt(checks, outside(slice.slice_cr_qp_offset, -kMaxChromaQpOffset, kMaxChromaQpOffset),
                    SyntaxCheck::SliceCrQpOffset, slice.slice_cr_qp_offset, -kMaxChromaQpOffset, kMaxChromaQpOffset))
            return false;
    }

    if (pps.deblocking_filter_override_enabled_flag)
        slice.deblocking_filter_override_flag = readU8(reader, 1);
    // Without the PPS permission the override flag isn't read, so a slice that came with 0 takes
    // the other branch and follows the PPS.
    if (slice.deblocking_filter_override_flag) {
        slice.slice_deblocking_filter_disabled_flag = readU8(reader, 1);
        if (!slice.slice_deblocking_filter_disabled_flag) {
            slice.slice_beta_offset_div2 = reader.readSE();
            slice.slice_tc_offset_div2 = reader.readSE();
            if (stopsAt(checks, outside(slice.slice_beta_offset_div2, -kMaxFilterOffsetDiv2, kMaxFilterOffsetDiv2),
                        SyntaxCheck::SliceBetaOffset, slice.slice_beta_offset_div2, -kMaxFilterOffsetDiv2,
                        kMaxFilterOffsetDiv2))
                return false;
            if (stopsAt(checks, outside(slice.slice_tc_offset_div2, -kMaxFilterOffsetDiv2, kMaxFilterOffsetDiv2),
                        SyntaxCheck::SliceTcOffset, slice.slice_tc_offset_div2, -kMaxFilterOffsetDiv2,
                        kMaxFilterOffsetDiv2))
                return false;
        }
    } else {
        // Copied at this point because the condition below tests the slice's own flag, which has
        // to hold the inferred value by then.
        slice.slice_deblocking_filter_disabled_flag = pps.pps_deblocking_filter_disabled_flag;
    }

    // The flag is coded just when the PPS allows filtering across slices and this slice uses SAO
    // or deblocking. With both filters off it would have no effect, so no bit is spent on it.
    if (pps.pps_loop_filter_across_slices_enabled_flag &&
        (slice.slice_sao_luma_flag || slice.slice_sao_chroma_flag || !slice.slice_deblocking_filter_disabled_flag))
        slice.slice_loop_filter_across_slices_enabled_flag = reader.readBits(1);
    return true;
}

// Reads where the substreams of the slice data start. The elements exist just with tiles or
// wavefronts; otherwise the slice data is one piece and no bit is consumed here.
bool HevcReader::parseEntryPoints(HEVC::Slice& slice, BitstreamReader& reader, const HEVC::PPS& pps,
                                  std::uint32_t PicHeightInCtbsY, HEVC::SyntaxChecks& checks)
{
    if (!pps.tiles_enabled_flag && !pps.entropy_coding_sync_enabled_flag)
        return true;
    slice.num_entry_point_offsets = reader.readUE();
    // The bound is one less than the number of possible substreams, as the first needs no offset.
    // A negative bound switches off the rule, and the size of the list is then limited by the
    // remaining data alone.
    const std::int64_t bound = entryPointBound(pps, PicHeightInCtbsY);
    if (stopsAt(checks, bound >= 0 && slice.num_entry_point_offsets > bound, SyntaxCheck::NumEntryPointOffsets,
                slice.num_entry_point_offsets, 0, bound))
        return false;
    // With no offsets their length isn't coded either, so reading on would take bits of the next
    // element.
    if (slice.num_entry_point_offsets == 0)
        return true;
    slice.offset_len_minus1 = reader.readUE();
    // Each offset takes at least one bit.
    HEVC::requireEntries(reader, slice.num_entry_point_offsets,
                         bound >= 0 ? static_cast<std::uint64_t>(bound) : HEVC::kNoLimit, 1);
    // Sized before the length is tested, so if the checks stop there the list already agrees with
    // the count and holds zeros.
    slice.entry_point_offset_minus1.assign(slice.num_entry_point_offsets, 0);
    if (stopsAt(checks, slice.offset_len_minus1 > kMaxOffsetLenMinus1, SyntaxCheck::OffsetLen,
                slice.offset_len_minus1, 0, kMaxOffsetLenMinus1))
        return false;
    // Widened before adding 1, so an unchecked 4294967295 doesn't wrap to a width of 0. The stored
    // values stay in minus1 form: a stored 99 stands for a substream of 100 bytes.
    for (auto& offset : slice.entry_point_offset_minus1)
        offset = reader.readBits(std::uint64_t{slice.offset_len_minus1} + 1);
    return true;
}

// Expects the active counts, the slice type and the reference picture sets to be in the slice
// already. Entries are read for a list just when its flag is set; otherwise the list stays as
// toDefault() left it.
HEVC::RefPicListModification HevcReader::parseRefPicListModification(BitstreamReader& reader,
                                                                     const HEVC::Slice& slice, const HEVC::SPS& sps)
{
    HEVC::RefPicListModification modification;
    modification.toDefault();
    // Wide enough for an index from 0 to the count minus one: three usable pictures take 2 bits,
    // two take 1.
    const std::uint32_t entryBits = HEVC::ceilLog2(HEVC::calcNumPicTotalCurr(slice, sps));
    modification.ref_pic_list_modification_flag_l0 = readU8(reader, 1);
    if (modification.ref_pic_list_modification_flag_l0)
        readListEntries(reader, slice.num_ref_idx_l0_active_minus1, entryBits, modification.list_entry_l0);
    if (slice.slice_type == kSliceB) {
        modification.ref_pic_list_modification_flag_l1 = readU8(reader, 1);
        if (modification.ref_pic_list_modification_flag_l1)
            readListEntries(reader, slice.num_ref_idx_l1_active_minus1, entryBits, modification.list_entry_l1);
    }
    return modification;
}

// Returns the table without testing the denominator, which is left to the caller. The active
// counts must already be in the slice, since they say how many entries each list has.
HEVC::PredWeightTable HevcReader::parsePredWeightTable(BitstreamReader& reader, const HEVC::Slice& slice,
                                                       const HEVC::SPS& sps)
{
    HEVC::PredWeightTable table;
    table.toDefault();
    // chroma_format_idc 0 means monochrome: no chroma denominator, flags or values are coded.
    const bool chroma = sps.chroma_format_idc != 0;
    table.luma_log2_weight_denom = reader.readUE();
    if (chroma)
        table.delta_chroma_log2_weight_denom = reader.readSE();
    // The braces fill WeightList by position. Several of its members share a type, so two lists
    // given in the wrong order would compile and swap their contents.
    readWeightList(reader, slice.num_ref_idx_l0_active_minus1, chroma,
                   {table.luma_weight_l0_flag, table.chroma_weight_l0_flag, table.delta_luma_weight_l0,
                    table.luma_offset_l0, table.delta_chroma_weight_l0, table.delta_chroma_offset_l0});
    if (slice.slice_type == kSliceB)
        readWeightList(reader, slice.num_ref_idx_l1_active_minus1, chroma,
                       {table.luma_weight_l1_flag, table.chroma_weight_l1_flag, table.delta_luma_weight_l1,
                        table.luma_offset_l1, table.delta_chroma_weight_l1, table.delta_chroma_offset_l1});
    return table;
}

// Gives the highest legal entry point count, which is the number of substreams minus one, or -1
// when neither tiles nor wavefronts are in use. It works on plain counts, so unchecked PPS values
// produce a large bound but no overflow.
std::int64_t HevcReader::entryPointBound(const HEVC::PPS& pps, std::uint32_t PicHeightInCtbsY)
{
    // Factors of at most 2^32 each: the product of two fits 64 bits unsigned
    // except at 2^32 * 2^32, which saturates.
    const auto lastIndex = [](std::uint64_t a, std::uint64_t b) {
        // The division tells whether a * b would exceed 64 bits without computing it; testing a
        // first avoids dividing by zero.
        if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
            return std::numeric_limits<std::int64_t>::max();
        // A product of 0 gives -1, which callers treat as no bound. The cap comes before the cast,
        // so a large product can't turn negative.
        return static_cast<std::int64_t>(std::min<std::uint64_t>(a * b, std::numeric_limits<std::int64_t>::max())) - 1;
    };
    const std::uint64_t columns = std::uint64_t{pps.num_tile_columns_minus1} + 1;
    const std::uint64_t rows = std::uint64_t{pps.num_tile_rows_minus1} + 1;
    // With both tools each block row of each tile column is a substream: 4 columns and 17 rows
    // make 68, so the bound is 67.
    if (pps.tiles_enabled_flag && pps.entropy_coding_sync_enabled_flag)
        return lastIndex(columns, PicHeightInCtbsY);
    // With tiles alone each tile is a substream: 4 columns by 3 rows make 12, so the bound is 11.
    if (pps.tiles_enabled_flag)
        return lastIndex(columns, rows);
    // With wavefronts alone each block row is a substream, so 17 rows give 16.
    if (pps.entropy_coding_sync_enabled_flag)
        return std::int64_t{PicHeightInCtbsY} - 1;
    return -1;
}

// Gives the last valid index of the list that holds the collocated picture. A P slice uses L0
// whatever collocated_from_l0_flag says; for a B slice that flag must have been read first.
std::int32_t HevcReader::collocatedRefIdxBound(const HEVC::Slice& slice)
{
    // The counts are at most 14 once checked; unchecked ones are clamped.
    const auto clamp = [](std::uint32_t count) {
        return static_cast<std::int32_t>(std::min<std::uint32_t>(count, std::numeric_limits<std::int32_t>::max()));
    };
    if (slice.slice_type == kSliceP)
        return clamp(slice.num_ref_idx_l0_active_minus1);
    if (slice.slice_type == kSliceB)
        return clamp(slice.collocated_from_l0_flag ? slice.num_ref_idx_l0_active_minus1
                                                   : slice.num_ref_idx_l1_active_minus1);
    // A slice that is neither P nor B has no collocated picture, and -1 marks that there is no
    // bound.
    return -1;
}

// Runs the shared parse with the SPS found through the slice's PPS id. Both parameter sets must be
// known to this reader, since the SPS pointer is dereferenced below.
HEVC::RefPicListModification HevcReader::processRefPicListModification(BitstreamReader& reader,
                                                                       const std::shared_ptr<HEVC::Slice>& slice)
{
    const HEVC::SPS* sps = HEVC::findSliceSps(m_ppsMap, m_spsMap, *slice);
    VANTREL_ASSERT("h265/HevcReader", "processRefPicListModification", sps);
    return parseRefPicListModification(reader, *slice, *sps);
}

HEVC::PredWeightTable HevcReader::processPredWeightTable(BitstreamReader& reader,
                                                         const std::shared_ptr<HEVC::Slice>& slice)
{
    const HEVC::SPS* sps = HEVC::findSliceSps(m_ppsMap, m_spsMap, *slice);
    // With an unknown parameter set it can't be told whether chroma weights are coded, so an empty
    // table is returned and no bits are read.
    if (!sps)
        return {};
    return parsePredWeightTable(reader, *slice, *sps);
}

std::int32_t HevcReader::maxCollocatedRefIdx(const std::shared_ptr<HEVC::Slice>& slice)
{
    return collocatedRefIdxBound(*slice);
}

// Narrows the 64-bit bound to the return type. Large bounds saturate at 2147483647 instead of
// wrapping, and -1 passes through unchanged.
std::int32_t HevcReader::maxNumEntryPointOffsets(const std::shared_ptr<HEVC::PPS>& pps, std::uint32_t PicHeightInCtbsY)
{
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(entryPointBound(*pps, PicHeightInCtbsY), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t HevcReader::floorLog2(std::uint32_t x)
{
    return HEVC::floorLog2(x);
}
