/*
 * Parses sequence and picture parameter sets into the decoder's one slot for each, so that later
 * slice headers are read with the right field widths. Both parsers unescape the bytes after the
 * unit's header byte into a stack buffer and read the fields there in stream order. Sequence
 * fields other than the profile gather in a local struct and reach the decoder once the set has
 * been read; picture fields after the slice groups are guarded by ppsTailKnown. A slice is read
 * with the sets in force, so these must be parsed first.
 */
#include "h264/NalDecoder.h"

#include "core/bit_reader.h"

#include <algorithm>
#include <limits>

namespace {
// The sequence parameter set is read from an unescaped copy of this size.
constexpr std::int32_t kSpsBytes = 2048;

// H.264 limits of the fields that size later reads and loops.
constexpr std::uint32_t kMaxChromaFormatIdc = 3;
// Both log2 fields are stored less 4, so 12 stands for 16 bits, the widest frame_num or
// pic_order_cnt_lsb that a slice header is then asked for.
constexpr std::uint32_t kMaxLog2Minus4 = 12;
constexpr std::uint32_t kMaxPicOrderCntType = 2;
constexpr std::uint32_t kMaxRefFramesInCycle = 255;
constexpr std::uint32_t kMaxBitDepthMinus8 = 6;
constexpr std::uint32_t kMaxRefIdxMinus1 = 31;
constexpr std::uint32_t kMaxWeightedBipredIdc = 2;
// A picture parameter set is read from an unescaped copy of this size.
constexpr std::int32_t kPpsBytes = 256;

// Profiles whose sequence parameter set carries chroma format, bit depths and scaling lists.
bool hasChromaBlock(std::uint8_t profile)
{
    static constexpr std::uint8_t profiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    return std::find(std::begin(profiles), std::end(profiles), profile) != std::end(profiles);
}

// The fields of one sequence parameter set, committed only when all are valid.
struct SpsFields {
    std::uint32_t chroma_format_idc = 0;
    std::uint32_t log2_max_frame_num_minus4 = 0;
    std::uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    std::uint32_t pic_order_cnt_type = 0;
    std::uint8_t frame_mbs_only_flag = 0;
    std::uint8_t separate_colour_plane_flag = 0;
    std::uint32_t bit_depth_luma_minus8 = 0;
    std::uint8_t delta_pic_order_always_zero_flag = 0;
    std::int32_t offset_for_non_ref_pic = 0;
    std::int32_t offset_for_top_to_bottom_field = 0;
    std::uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    std::int16_t offset_for_ref_frame[256] = {};
};

}

namespace {
// A reader over the unit's payload after its header byte, unescaped into
// `buffer` (at most `size` bytes of it).
BitReader unescapedPayload(const BitReader& nalReader, std::uint8_t* buffer, std::int32_t size)
{
    // The start and size of the whole unit are used, not the reader's position, so it does not
    // matter how many bits the caller has already taken.
    const std::uint64_t nalBytes = nalReader.sizeInBits() / 8;
    // An empty or header-only unit gives 0 instead of wrapping. The limit counts escaped bytes,
    // and unescaping never lengthens them, so the result fits the buffer.
    const std::int32_t count = nalBytes <= 1 ? 0
        : static_cast<std::int32_t>(std::min<std::uint64_t>(nalBytes - 1, static_cast<std::uint64_t>(size)));
    const std::int32_t written = removeEmulationPrevention(buffer, nalReader.data() + 1, count);
    return BitReader(buffer, static_cast<std::uint32_t>(written) * 8);
}
}

std::int32_t removeEmulationPrevention(std::uint8_t* destination, const std::uint8_t* source, std::int32_t count)
{
    std::int32_t written = 0;
    std::int32_t i = 0;
    while (i < count) {
        // More than three bytes must remain, so a closing 00 00 03 is copied whole. After a match
        // the scan goes on behind the 03 with no memory of the zeros: 00 00 03 00 00 03 01 becomes
        // 00 00 00 00 01.
        if (count - i > 3 && source[i] == 0 && source[i + 1] == 0 && source[i + 2] == 3) {
            destination[written++] = 0;
            destination[written++] = 0;
            i += 3;
        } else {
            destination[written++] = source[i++];
        }
    }
    return written;
}

// Walks one list only to move the reader past it; the scale values are dropped and the result is
// always 1.
std::int32_t NalDecoder::skipScalingList(BitReader& reader, std::uint32_t listIndex, std::int32_t size)
{
    (void)listIndex;
    std::int32_t lastScale = 8;
    std::int32_t nextScale = 8;
    for (std::int32_t j = 0; j < size && reader.ok(); ++j) {
        // Once nextScale is 0 the list has no more codes in the stream, so the remaining turns
        // read nothing. With lastScale 8, a delta of -8 ends the codes at once, while -10 wraps to
        // 254.
        if (nextScale != 0) {
            const std::int32_t delta = reader.readSE();
            nextScale = static_cast<std::int32_t>(static_cast<std::uint32_t>(lastScale + delta) & 0xFF);
        }
        if (nextScale != 0) lastScale = nextScale;
    }
    return 1;
}

std::int32_t NalDecoder::parseSPS(BitReader& nalReader)
{
    std::uint8_t rbsp[kSpsBytes];
    BitReader reader = unescapedPayload(nalReader, rbsp, kSpsBytes);

    // Kept for refuse to put back: hasSPS takes a nonzero profile as a set in force, so a first
    // set refused for a value must leave 0 again.
    const std::uint8_t previousProfile = profile_idc;
    profile_idc = static_cast<std::uint8_t>(reader.readBits(8));
    // A set refused for its values is not taken at all.
    const auto refuse = [&](const std::string& what) {
        profile_idc = previousProfile;
        error("seq_param_set " + what);
        return 0;
    };
    const auto outOfRange = [&](const char* field) { return refuse(std::string(field) + " out of range!"); };
    reader.readBits(6); // constraint_set0_flag to constraint_set5_flag
    if (reader.readBits(2) != 0) {
        error("seq_param_set zero expected!");
        return 0;
    }
    const auto level = static_cast<std::uint8_t>(reader.readBits(8));
    reader.readUE(); // seq_parameter_set_id

    SpsFields sps;
    // Without the chroma block the picture is 4:2:0 at 8 bits.
    sps.chroma_format_idc = 1;
    if (hasChromaBlock(profile_idc)) {
        sps.chroma_format_idc = reader.readUE();
        if (sps.chroma_format_idc > kMaxChromaFormatIdc) return outOfRange("chroma_format_idc");
        if (sps.chroma_format_idc == 3) sps.separate_colour_plane_flag = static_cast<std::uint8_t>(reader.readBits(1));
        sps.bit_depth_luma_minus8 = reader.readUE();
        if (sps.bit_depth_luma_minus8 > kMaxBitDepthMinus8) return outOfRange("bit_depth_luma_minus8");
        reader.readUE(); // bit_depth_chroma_minus8
        reader.readBits(1); // qpprime_y_zero_transform_bypass_flag
        if (reader.readBits(1)) { // seq_scaling_matrix_present_flag
            // Six lists of 16 entries come first, then two of 64, or six of 64 when chroma is
            // 4:4:4. Each has its own present flag, and a wrong number of lists would shift every
            // later field.
            const std::uint32_t lists = sps.chroma_format_idc == 3 ? 12 : 8;
            for (std::uint32_t i = 0; i < lists; ++i)
                if (reader.readBits(1)) skipScalingList(reader, i, i < 6 ? 16 : 64);
        }
    }
    sps.log2_max_frame_num_minus4 = reader.readUE();
    if (sps.log2_max_frame_num_minus4 > kMaxLog2Minus4) return outOfRange("log2_max_frame_num_minus4");
    sps.pic_order_cnt_type = reader.readUE();
    if (sps.pic_order_cnt_type > kMaxPicOrderCntType) return outOfRange("pic_order_cnt_type");
    if (sps.pic_order_cnt_type == 0) {
        sps.log2_max_pic_order_cnt_lsb_minus4 = reader.readUE();
        if (sps.log2_max_pic_order_cnt_lsb_minus4 > kMaxLog2Minus4)
            return outOfRange("log2_max_pic_order_cnt_lsb_minus4");
    } else {
        // The other types send no width. The one in force is copied, so that the unconditional
        // commit below leaves it unchanged; the type 1 fields are treated the same way further
        // down.
        sps.log2_max_pic_order_cnt_lsb_minus4 = log2_max_pic_order_cnt_lsb_minus4;
    }
    if (sps.pic_order_cnt_type == 1) {
        sps.delta_pic_order_always_zero_flag = static_cast<std::uint8_t>(reader.readBits(1));
        sps.offset_for_non_ref_pic = reader.readSE();
        sps.offset_for_top_to_bottom_field = reader.readSE();
        sps.num_ref_frames_in_pic_order_cnt_cycle = reader.readUE();
        // Has to come before the loop, which uses the count to index a 256-entry array; at the
        // limit of 255 the last index is 254.
        if (sps.num_ref_frames_in_pic_order_cnt_cycle > kMaxRefFramesInCycle)
            return outOfRange("num_ref_frames_in_pic_order_cnt_cycle");
        for (std::uint32_t i = 0; i < sps.num_ref_frames_in_pic_order_cnt_cycle; ++i)
            sps.offset_for_ref_frame[i] = static_cast<std::int16_t>(reader.readSE());
    } else {
        sps.delta_pic_order_always_zero_flag = delta_pic_order_always_zero_flag;
        sps.offset_for_non_ref_pic = offset_for_non_ref_pic;
        sps.offset_for_top_to_bottom_field = offset_for_top_to_bottom_field;
        sps.num_ref_frames_in_pic_order_cnt_cycle = num_ref_frames_in_pic_order_cnt_cycle;
        std::copy(std::begin(offset_for_ref_frame), std::end(offset_for_ref_frame), sps.offset_for_ref_frame);
    }
    reader.readUE(); // max_num_ref_frames
    reader.readBits(1); // gaps_in_frame_num_value_allowed_flag
    // Widened before the 1 is added, so that the largest 32-bit code cannot wrap to a size of 0.
    const std::uint64_t widthInMbs = std::uint64_t {reader.readUE()} + 1;
    const std::uint64_t heightInMapUnits = std::uint64_t {reader.readUE()} + 1;
    sps.frame_mbs_only_flag = static_cast<std::uint8_t>(reader.readBits(1));
    // A unit cut before here would leave fields with made-up values.
    if (!reader.ok()) return refuse("cut short!");
    // Nothing after frame_mbs_only_flag (cropping, VUI, HRD) is needed.

    level_idc = level;
    // Nothing is refused from here on, so these fields change together; a mix of two sets would
    // make slice headers read with wrong widths.
    chroma_format_idc = sps.chroma_format_idc;
    log2_max_frame_num_minus4 = sps.log2_max_frame_num_minus4;
    log2_max_pic_order_cnt_lsb_minus4 = sps.log2_max_pic_order_cnt_lsb_minus4;
    pic_order_cnt_type = sps.pic_order_cnt_type;
    frame_mbs_only_flag = sps.frame_mbs_only_flag;
    separate_colour_plane_flag = sps.separate_colour_plane_flag;
    bit_depth_luma_minus8 = sps.bit_depth_luma_minus8;
    // A map unit covers two macroblock rows of a frame when frame_mbs_only_flag is 0, hence the
    // factor: 120 wide and 34 map units give 120 * 34 * 2 = 8160 macroblocks, as 68 units do with
    // the flag at 1.
    frameSizeInMbs = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        widthInMbs * heightInMapUnits * (2u - frame_mbs_only_flag), std::numeric_limits<std::uint32_t>::max()));
    delta_pic_order_always_zero_flag = sps.delta_pic_order_always_zero_flag;
    offset_for_non_ref_pic = sps.offset_for_non_ref_pic;
    offset_for_top_to_bottom_field = sps.offset_for_top_to_bottom_field;
    num_ref_frames_in_pic_order_cnt_cycle = sps.num_ref_frames_in_pic_order_cnt_cycle;
    std::copy(std::begin(sps.offset_for_ref_frame), std::end(sps.offset_for_ref_frame), offset_for_ref_frame);
    return 1;
}

// Returns 1 on every path; ppsTailKnown alone tells whether the fields after the slice groups can
// be used. The bottom-field flag is stored even when they cannot, because slice headers need it
// for their order counts.
std::int32_t NalDecoder::parsePPS(BitReader& nalReader)
{
    std::uint8_t rbsp[kPpsBytes];
    BitReader reader = unescapedPayload(nalReader, rbsp, kPpsBytes);

    const std::uint32_t ppsId = reader.readUE();
    reader.readUE(); // seq_parameter_set_id
    const auto entropy = static_cast<std::uint8_t>(reader.readBits(1));
    bottom_field_pic_order_in_frame_present_flag = static_cast<std::uint8_t>(reader.readBits(1));
    // What slice headers hold after their order counts is known only from a
    // set read whole; with slice groups (rare, baseline only) it is not followed.
    ppsTailKnown = false;
    if (reader.readUE() != 0) return 1; // num_slice_groups_minus1
    const std::uint32_t refsL0 = reader.readUE();
    const std::uint32_t refsL1 = reader.readUE();
    const auto weightedPred = static_cast<std::uint8_t>(reader.readBits(1));
    const std::uint32_t weightedBipred = reader.readBits(2);
    const std::int32_t initQp = reader.readSE();
    const std::int32_t initQs = reader.readSE();
    reader.readSE(); // chroma_qp_index_offset
    const auto deblockingControl = static_cast<std::uint8_t>(reader.readBits(1));
    reader.readBits(1); // constrained_intra_pred_flag
    const auto redundantPicCnt = static_cast<std::uint8_t>(reader.readBits(1));
    // Two bits can hold 3, which is no valid weighted_bipred_idc. On a failure the tail fields of
    // the earlier set stay, but ppsTailKnown is already false, so readSliceHeader does not check
    // slices against them.
    if (!reader.ok() || refsL0 > kMaxRefIdxMinus1 || refsL1 > kMaxRefIdxMinus1
        || weightedBipred > kMaxWeightedBipredIdc)
        return 1;
    // The id is kept because the tail check applies only to slices that name this set.
    pic_parameter_set_id = ppsId;
    entropy_coding_mode_flag = entropy;
    num_ref_idx_l0_default_active_minus1 = refsL0;
    num_ref_idx_l1_default_active_minus1 = refsL1;
    weighted_pred_flag = weightedPred;
    weighted_bipred_idc = weightedBipred;
    pic_init_qp_minus26 = initQp;
    pic_init_qs_minus26 = initQs;
    deblocking_filter_control_present_flag = deblockingControl;
    redundant_pic_cnt_present_flag = redundantPicCnt;
    ppsTailKnown = true;
    return 1;
}
