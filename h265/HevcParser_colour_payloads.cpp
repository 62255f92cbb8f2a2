// SEI payloads about colour and tone, H.265 Annex D: tone mapping, mastering
// display, chroma resampling filters, knee function, colour remapping and
// content light level.
#include "h265/HevcParser.h"

#include "h265/HevcLimits.h"

namespace HEVC {

namespace {

// H.265 D.3.16: target_bit_depth lies in 1 to 16.
constexpr std::uint64_t kMaxTargetBitDepth = 16;
// H.265 D.3.32: num_knee_points_minus1 lies in 0 to 998.
constexpr std::uint64_t kMaxKneePoints = 999;
// The values of tone_map_model_id that have fields of their own; they pick the branch in
// processToneMapping.
constexpr std::uint32_t kToneMapModelMinMax = 0;
constexpr std::uint32_t kToneMapModelSigmoid = 1;
constexpr std::uint32_t kToneMapModelIntervals = 2;
constexpr std::uint32_t kToneMapModelPivots = 3;
constexpr std::uint32_t kToneMapModelCamera = 4;
// In an idc field this value says that the number itself follows in 32 bits.
constexpr std::uint8_t kExtendedIdc = 255;

// The cast drops nothing as long as bits is at most 8; the calls here ask for 1, 4 or 8.
std::uint8_t readU8(BitstreamReader& reader, std::uint64_t bits)
{
    return static_cast<std::uint8_t>(reader.readBits(bits));
}

// Likewise for at most 16 bits; the calls here ask for 10 or 16.
std::uint16_t readU16(BitstreamReader& reader, std::uint64_t bits)
{
    return static_cast<std::uint16_t>(reader.readBits(bits));
}

// A bit depth rounded up to whole bytes.
std::uint64_t byteWidth(std::uint8_t bitDepth)
{
    // Adding 7 before cutting the low three bits rounds up: 8 stays 8, 10 becomes 17 and then 16,
    // and 0 stays 0. The sum is made in 64 bits, so a depth near 255 does not wrap.
    return ((std::uint64_t{bitDepth} + 7) >> 3) << 3;
}

// Reads the pivot model as pairs of a coded and a target value, each padded to whole bytes. The
// caller must have read both bit depths already, since the widths come from them.
void readPivots(ToneMapping& mapping, BitstreamReader& reader)
{
    const std::uint64_t codedWidth = byteWidth(mapping.coded_data_bit_depth);
    const std::uint64_t targetWidth = byteWidth(mapping.target_bit_depth);
    mapping.num_pivots = readU16(reader, 16);
    // With depths of 10 and 8 a pair takes 16 + 8 = 24 bits, so 100 pivots need 2400 bits left. If
    // both depths are 0 the width is 0 and only the 16-bit count bounds the lists.
    requireEntries(reader, mapping.num_pivots, kNoLimit, codedWidth + targetWidth);
    mapping.coded_pivot_value.assign(mapping.num_pivots, 0);
    mapping.target_pivot_value.assign(mapping.num_pivots, 0);
    for (std::size_t i = 0; i < mapping.num_pivots; ++i) {
        mapping.coded_pivot_value[i] = reader.readBits(codedWidth);
        mapping.target_pivot_value[i] = reader.readBits(targetWidth);
    }
}

// Reads the camera model in coded order. The ISO speed and the exposure index each carry a 32-bit
// value only behind the extended idc, so skipping that test would shift every field after it.
void readCameraModel(ToneMapping& mapping, BitstreamReader& reader)
{
    mapping.camera_iso_speed_idc = readU8(reader, 8);
    if (mapping.camera_iso_speed_idc == kExtendedIdc)
        mapping.camera_iso_speed_value = reader.readBits(32);
    mapping.exposure_index_idc = readU8(reader, 8);
    if (mapping.exposure_index_idc == kExtendedIdc)
        mapping.exposure_index_value = reader.readBits(32);
    mapping.exposure_compensation_value_sign_flag = readU8(reader, 1);
    mapping.exposure_compensation_value_numerator = readU16(reader, 16);
    mapping.exposure_compensation_value_denom_idc = readU16(reader, 16);
    mapping.ref_screen_luminance_white = reader.readBits(32);
    mapping.extended_range_white_level = reader.readBits(32);
    mapping.nominal_black_level_code_value = readU16(reader, 16);
    mapping.nominal_white_level_code_value = readU16(reader, 16);
    mapping.extended_white_level_code_value = readU16(reader, 16);
}

// Reads one direction's filters for processChromaResamplingFilterHint, which calls it for vertical
// and horizontal with separate output lists. Each filter's tap length comes directly before its
// coefficients, so the inner lists can only be sized one at a time.
void readFilters(BitstreamReader& reader, std::uint32_t& count, std::vector<std::uint32_t>& tapLengthsMinus1,
                 std::vector<std::vector<std::int32_t>>& coefficients)
{
    count = reader.readUE();
    // A filter takes its tap length and one coefficient at least.
    requireEntries(reader, count, kNoLimit, 2);
    tapLengthsMinus1.assign(count, 0);
    coefficients.assign(count, {});
    for (std::size_t i = 0; i < count; ++i) {
        tapLengthsMinus1[i] = reader.readUE();
        // Widened before adding 1, so the largest 32-bit tap length does not wrap to 0 taps. A
        // coded 4 gives 5 coefficients.
        const std::uint64_t taps = std::uint64_t{tapLengthsMinus1[i]} + 1;
        // Each coefficient is an Exp-Golomb code of at least one bit, so a tap count above the
        // bits left is refused before the list is sized.
        requireEntries(reader, taps, kNoLimit, 1);
        coefficients[i].assign(taps, 0);
        for (auto& coefficient : coefficients[i])
            coefficient = reader.readSE();
    }
}

// Reads one lookup table as pairs of coded and target value. Both the tables before the matrix and
// those after it come through here; only the widths differ.
void readLut(BitstreamReader& reader, std::uint8_t numValMinus1, std::uint64_t codedWidth, std::uint64_t targetWidth,
             std::vector<std::uint32_t>& coded, std::vector<std::uint32_t>& target)
{
    // A coded 0 means that no table follows, not a table of one entry; both lists are left as they
    // were.
    if (numValMinus1 == 0)
        return;
    // An 8-bit field gives at most 256 entries, so the lists need no check against the bits left;
    // a short unit ends in the reads below. A coded 32 gives 33 pairs.
    const std::size_t count = std::size_t{numValMinus1} + 1;
    coded.assign(count, 0);
    target.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        coded[i] = reader.readBits(codedWidth);
        target[i] = reader.readBits(targetWidth);
    }
}

}

// Reads the fields common to all models, then those of the model chosen. A set cancel flag ends
// the message after the id and the flag, and the other fields keep the values the payload came
// with.
void HevcParser::processToneMapping(std::shared_ptr<ToneMapping> payload, BitstreamReader& reader)
{
    ToneMapping& mapping = *payload;
    mapping.tone_map_id = reader.readUE();
    mapping.tone_map_cancel_flag = readU8(reader, 1);
    if (mapping.tone_map_cancel_flag)
        return;
    mapping.tone_map_persistence_flag = readU8(reader, 1);
    mapping.coded_data_bit_depth = readU8(reader, 8);
    mapping.target_bit_depth = readU8(reader, 8);
    mapping.tone_map_model_id = reader.readUE();
    switch (mapping.tone_map_model_id) {
    case kToneMapModelMinMax:
        mapping.min_value = reader.readBits(32);
        mapping.max_value = reader.readBits(32);
        break;
    case kToneMapModelSigmoid:
        mapping.sigmoid_midpoint = reader.readBits(32);
        mapping.sigmoid_width = reader.readBits(32);
        break;
    case kToneMapModelIntervals: {
        // This must come before the shift: the depth is an 8-bit field, and shifting a 64-bit
        // value by 64 or more is undefined.
        requireAtMost(reader, mapping.target_bit_depth, kMaxTargetBitDepth);
        const std::uint64_t intervals = std::uint64_t{1} << mapping.target_bit_depth;
        const std::uint64_t codedWidth = byteWidth(mapping.coded_data_bit_depth);
        // A target depth of 10 gives 1024 intervals; with a coded depth of 10, padded to 16 bits,
        // the unit must still hold 16384 bits.
        requireEntries(reader, intervals, kNoLimit, codedWidth);
        mapping.start_of_coded_interval.assign(intervals, 0);
        for (auto& start : mapping.start_of_coded_interval)
            start = reader.readBits(codedWidth);
        break;
    }
    case kToneMapModelPivots:
        readPivots(mapping, reader);
        break;
    case kToneMapModelCamera:
        readCameraModel(mapping, reader);
        break;
    // An unknown model adds no fields; what was read up to the model id stays in the payload.
    default:
        break;
    }
}

// A fixed layout of 24 bytes with no flags or counts: three x and y pairs, the white point, then
// maximum before minimum luminance.
void HevcParser::processMasteringDisplayInfo(std::shared_ptr<MasteringDisplayInfo> payload, BitstreamReader& reader)
{
    for (std::size_t c = 0; c < 3; ++c) {
        payload->display_primaries_x[c] = readU16(reader, 16);
        payload->display_primaries_y[c] = readU16(reader, 16);
    }
    payload->white_point_x = readU16(reader, 16);
    payload->white_point_y = readU16(reader, 16);
    payload->max_display_mastering_luminance = reader.readBits(32);
    payload->min_display_mastering_luminance = reader.readBits(32);
}

void HevcParser::processChromaResamplingFilterHint(std::shared_ptr<ChromaResamplingFilterHint> payload,
                                                   BitstreamReader& reader)
{
    ChromaResamplingFilterHint& hint = *payload;
    hint.ver_chroma_filter_idc = readU8(reader, 8);
    hint.hor_chroma_filter_idc = readU8(reader, 8);
    hint.ver_filtering_field_processing_flag = readU8(reader, 1);
    // Only an idc of 1 brings explicit filters. If neither direction has it, the target format is
    // not coded either and the message ends here.
    if (hint.ver_chroma_filter_idc != 1 && hint.hor_chroma_filter_idc != 1)
        return;
    hint.target_format_idc = reader.readUE();
    // The vertical filters come first in the bits. When only the horizontal idc is 1, the
    // horizontal ones follow the target format directly.
    if (hint.ver_chroma_filter_idc == 1)
        readFilters(reader, hint.num_vertical_filters, hint.ver_tap_length_minus1, hint.ver_filter_coeff);
    if (hint.hor_chroma_filter_idc == 1)
        readFilters(reader, hint.num_horizontal_filters, hint.hor_tap_length_minus1, hint.hor_filter_coeff);
}

// Like tone mapping, a set cancel flag ends the message after the id; otherwise the ranges and
// luminances come before the list of points.
void HevcParser::processKneeFunctionInfo(std::shared_ptr<KneeFunctionInfo> payload, BitstreamReader& reader)
{
    KneeFunctionInfo& knee = *payload;
    knee.knee_function_id = reader.readUE();
    knee.knee_function_cancel_flag = readU8(reader, 1);
    if (knee.knee_function_cancel_flag)
        return;
    knee.knee_function_persistence_flag = readU8(reader, 1);
    knee.input_d_range = reader.readBits(32);
    knee.input_disp_luminance = reader.readBits(32);
    knee.output_d_range = reader.readBits(32);
    knee.output_disp_luminance = reader.readBits(32);
    knee.num_knee_points_minus1 = reader.readUE();
    // Widened before adding 1, so that the largest coded value cannot turn into 0 points and slip
    // past the limit.
    const std::uint64_t points = std::uint64_t{knee.num_knee_points_minus1} + 1;
    // A point is two 10-bit numbers, hence 20 bits. A coded 998 gives 999 points and needs 19980
    // bits; a coded 999 gives 1000 and is refused.
    requireEntries(reader, points, kMaxKneePoints, 20);
    knee.input_knee_point.assign(points, 0);
    knee.output_knee_point.assign(points, 0);
    for (std::size_t i = 0; i < points; ++i) {
        knee.input_knee_point[i] = readU16(reader, 10);
        knee.output_knee_point[i] = readU16(reader, 10);
    }
}

// Follows the order in which the remapping is applied: a table per component, a 3x3 matrix, then a
// second table per component. The bit depths must be read before the tables because they set the
// entry widths.
void HevcParser::processColourRemappingInfo(std::shared_ptr<ColourRemappingInfo> payload, BitstreamReader& reader)
{
    ColourRemappingInfo& remap = *payload;
    remap.colour_remap_id = reader.readUE();
    remap.colour_remap_cancel_flag = readU8(reader, 1);
    if (remap.colour_remap_cancel_flag)
        return;
    remap.colour_remap_persistence_flag = readU8(reader, 1);
    remap.colour_remap_video_signal_info_present_flag = readU8(reader, 1);
    // The signal description is optional. When its flag is 0, its four fields take no bits and are
    // not touched.
    if (remap.colour_remap_video_signal_info_present_flag) {
        remap.colour_remap_full_range_flag = readU8(reader, 1);
        remap.colour_remap_primaries = readU8(reader, 8);
        remap.colour_remap_transfer_function = readU8(reader, 8);
        remap.colour_remap_matrix_coefficients = readU8(reader, 8);
    }
    remap.colour_remap_input_bit_depth = readU8(reader, 8);
    remap.colour_remap_output_bit_depth = readU8(reader, 8);
    // For 8-bit input and 10-bit output, an entry of a first table is 8 + 16 = 24 bits wide.
    const std::uint64_t inputWidth = byteWidth(remap.colour_remap_input_bit_depth);
    const std::uint64_t outputWidth = byteWidth(remap.colour_remap_output_bit_depth);
    for (std::size_t c = 0; c < 3; ++c) {
        remap.pre_lut_num_val_minus1[c] = readU8(reader, 8);
        readLut(reader, remap.pre_lut_num_val_minus1[c], inputWidth, outputWidth, remap.pre_lut_coded_value[c],
                remap.pre_lut_target_value[c]);
    }
    remap.colour_remap_matrix_present_flag = readU8(reader, 1);
    // Without the matrix, the denominator and the coefficients keep their former values, so check
    // the flag before using them.
    if (remap.colour_remap_matrix_present_flag) {
        remap.log2_matrix_denom = readU8(reader, 4);
        for (auto& row : remap.colour_remap_coeffs) {
            for (auto& coefficient : row)
                coefficient = reader.readSE();
        }
    }
    for (std::size_t c = 0; c < 3; ++c) {
        remap.post_lut_num_val_minus1[c] = readU8(reader, 8);
        // The second tables work on values already at output depth, so the output width serves
        // both halves of a pair.
        readLut(reader, remap.post_lut_num_val_minus1[c], outputWidth, outputWidth, remap.post_lut_coded_value[c],
                remap.post_lut_target_value[c]);
    }
}

void HevcParser::processContentLightLevelInfo(std::shared_ptr<ContentLightLevelInfo> payload, BitstreamReader& reader)
{
    payload->max_content_light_level = readU16(reader, 16);
    payload->max_pic_average_light_level = readU16(reader, 16);
}

}
