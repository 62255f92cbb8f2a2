// The error texts of the reader, one per rule that a parse tests.
#include "h265/HevcReader.h"

namespace {

using HEVC::SyntaxCheck;

// Every %d of these texts prints a signed 32-bit number.
int asInt(std::int64_t value)
{
    // Narrowing to 32 bits first fits the argument to %d, and it means that an unsigned value
    // above 2147483647 is printed as negative: 4294967295 comes out as -1.
    return static_cast<int>(static_cast<std::int32_t>(value));
}

// The limits come in the order max, min, while the text prints min first: value 20, max 14, min 0
// gives "(0-14)". Swapping the last two arguments compiles without complaint and prints a reversed
// range.
std::string rangeText(const std::string& name, std::int32_t value, std::int32_t max, std::int32_t min)
{
    return HevcReader::string_format("Slice: %s=%d, but must be in range (%d-%d)", name.c_str(), value, min, max);
}

// Takes the lower end as 0 and ignores violation.low, so it suits unsigned elements whose range
// starts at zero. A rule with another lower end needs its own text, as slice_qp_delta has.
std::string rangeText(const char* name, const HEVC::SyntaxViolation& violation)
{
    return rangeText(name, asInt(violation.value), asInt(violation.high), 0);
}

}

std::string HevcReader::messageFor(const HEVC::SyntaxViolation& violation)
{
    const int value = asInt(violation.value);
    switch (violation.check) {
    case SyntaxCheck::StRpsRefIndex:
        // For this check high is printed as the size of the set list, not as the end of a range.
        return string_format("Slice: m_spsMap[spsId]->short_term_ref_pic_set[%d] invalid index size=%d", value,
                             asInt(violation.high));
    case SyntaxCheck::StRpsNegativePics:
        return "ShortTermRefPicSet: num_negative_pics > sps_max_dec_pic_buffering_minus1";
    case SyntaxCheck::StRpsPositivePics:
        return "ShortTermRefPicSet: num_positive_pics > sps_max_dec_pic_buffering_minus1";
    case SyntaxCheck::SlicePpsMissing:
        return string_format("Slice: slice_pic_parameter_set_id=%d, but PPS with this id not exists", value);
    case SyntaxCheck::SliceSpsMissing:
        return string_format("Slice: pps_seq_parameter_set_id=%d, but SPS with this id not exists", value);
    case SyntaxCheck::SliceType:
        return rangeText("slice_type", violation);
    case SyntaxCheck::PocLsbLength:
        return "Slice: pic_order_cnt_lsb size more then 32 bits";
    case SyntaxCheck::SliceShortTermSet:
        // The slice parse raises this check with three zeros once the parse of a short-term set
        // has reported failure, so there is no number to print and the text stays empty.
        return {};
    case SyntaxCheck::NumLongTermSps:
        return rangeText("num_long_term_sps", violation);
    case SyntaxCheck::NumRefIdxL0:
        return rangeText("num_ref_idx_l0_active_minus1", violation);
    case SyntaxCheck::NumRefIdxL1:
        return rangeText("num_ref_idx_l1_active_minus1", violation);
    case SyntaxCheck::CollocatedRefIdx:
        return rangeText("max_collocated_ref_idx", violation);
    case SyntaxCheck::LumaLog2WeightDenom:
        // The range is written out in the text, as in several cases below, so a change to the
        // matching constant of the slice parse must be repeated here.
        return string_format("pred_weight_table.luma_log2_weight_denom=%d, but must be in range (0-7)", value);
    case SyntaxCheck::MaxNumMergeCand:
        return string_format("Slice: five_minus_max_num_merge_cand=%d, but must be in range (0-4)", value);
    case SyntaxCheck::SliceQpDelta:
        // Both ends are printed from the violation because they depend on the parameter sets:
        // 8-bit luma with init_qp_minus26 = 0 gives (-26 25).
        return string_format("Slice: slice_qp_delta=%d, but must be in range (%d %d)", value, asInt(violation.low),
                             asInt(violation.high));
    case SyntaxCheck::SliceCbQpOffset:
        return string_format("Slice: slice_cb_qp_offset=%d, but must be in range (-12 +12)", value);
    case SyntaxCheck::SliceCrQpOffset:
        return string_format("Slice: slice_cr_qp_offset=%d, but must be in range (-12 +12)", value);
    case SyntaxCheck::SliceBetaOffset:
        return string_format("Slice: slice_beta_offset_div2=%d, but must be in range (-6 +6)", value);
    case SyntaxCheck::SliceTcOffset:
        return string_format("Slice: slice_tc_offset_div2=%d, but must be in range (-6 +6)", value);
    case SyntaxCheck::NumEntryPointOffsets:
        return string_format("num_entry_point_offsets=%d, but must be in range (0-%d)", value, asInt(violation.high));
    case SyntaxCheck::OffsetLen:
        return string_format("offset_len_minus1=%d, but must be in range (0-31)", value);
    case SyntaxCheck::ExtensionLength:
        return string_format("slice_segment_header_extension_length=%d, but must be in range (0-256)", value);
    }
    // Reached when the value matches no case. Without a default label a compiler can still warn
    // about an enumerator that has no text.
    return {};
}

// Serves callers that hold a value and its limits but no SyntaxViolation. It shares rangeText with
// messageFor, so both routes word a range error alike, and it attaches the text to the slice.
void HevcReader::rangeError(const std::shared_ptr<HEVC::Slice>& slice, const std::string& name, std::int32_t value,
                            std::int32_t max, std::int32_t min)
{
    addError(rangeText(name, value, max, min), slice);
}
