/*
 * Looks for the first fault in the parameter sets of an hvcC record and returns it as text, empty
 * when there is none. setsFault() goes through the VPSs, then the SPSs, then the PPSs, because
 * each kind is checked against the ids or fields of the kind before it. A unit has its header and
 * start codes checked before its fields are parsed; after that the parse has to end where the unit
 * does and the values have to lie in range. hevcParameterSetsFault() turns an exception from a
 * parse into a fault of its own.
 */
#include "movie/HevcParameterSetsCheck.h"

#include "h265/BitstreamReader.h"
#include "h265/HevcReader.h"
#include "h265/HevcSliceHelpers.h"
#include "h265/PPS.h"
#include "h265/SPS.h"
#include "h265/VPS.h"
#include "movie/HevcParameterSets.h"
#include "qt/records.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The nal_unit_type values of the three kinds of set.
constexpr std::uint32_t kVps = 32;
constexpr std::uint32_t kSps = 33;
constexpr std::uint32_t kPps = 34;
constexpr std::size_t kUnitHeader = 2;
// H.265 7.4.3: limits every decoder relies on.
constexpr std::uint32_t kMostSubLayersMinus1 = 6;
constexpr std::uint32_t kMostChromaFormat = 3;
constexpr std::uint32_t kMostBitDepthMinus8 = 8;
constexpr std::uint32_t kMostDpbMinus1 = 15;
constexpr std::uint32_t kLeastCtbLog2 = 4;
constexpr std::uint32_t kMostCtbLog2 = 6;
constexpr std::uint32_t kLeastTbLog2 = 2;
constexpr std::uint32_t kMostTbLog2 = 5;
constexpr std::uint32_t kMostPpsId = 63;
constexpr std::uint32_t kMostSpsId = 15;
constexpr std::uint32_t kMostRefIdxMinus1 = 14;
constexpr std::int32_t kMostChromaQpOffset = 12;
constexpr std::int32_t kMostDeblockingOffset = 6;
constexpr std::int32_t kMostInitQpMinus26 = 25;
constexpr std::uint32_t kMostChromaQpOffsetListMinus1 = 5;
constexpr std::uint32_t kMainProfile = 1;
constexpr std::uint32_t kMain10Profile = 2;
constexpr std::uint32_t kMainStillPictureProfile = 3;

// forbidden_zero_bit, nal_unit_type, nuh_layer_id and TemporalId: a
// parameter set of a single-layer stream; VPS and SPS at TemporalId 0.
bool headerNames(const std::vector<std::uint8_t>& unit, std::uint32_t type)
{
    // A unit of the header alone is refused here, which payloadOf() and the read of the VPS id in
    // setsFault() rely on.
    if (unit.size() <= kUnitHeader) return false;
    const std::uint32_t forbidden = unit[0] >> 7;
    // An SPS header of 0x42 0x01 gives type 33, layer 0 and temporalIdPlus1 1.
    const std::uint32_t unitType = unit[0] >> 1 & 0x3F;
    const std::uint32_t layer = (unit[0] & 1u) << 5 | unit[1] >> 3;
    const std::uint32_t temporalIdPlus1 = unit[1] & 7u;
    if (forbidden != 0 || unitType != type || layer != 0 || temporalIdPlus1 == 0) return false;
    return type == kPps || temporalIdPlus1 == 1;
}

// No start code inside a unit, no emulation prevention byte before a byte it
// does not guard, and no zero byte at its end.
bool emulationFree(const std::vector<std::uint8_t>& unit)
{
    // After two zeros, a 0, 1 or 2 is refused. 00 00 03 01 passes because the 3 guards the 1,
    // while 00 00 03 04 does not, since 4 needs no guard. A 3 as the last byte passes.
    for (std::size_t i = 2; i < unit.size(); ++i) {
        if (unit[i - 2] != 0 || unit[i - 1] != 0) continue;
        if (unit[i] <= 2) return false;
        if (unit[i] == 3 && i + 1 < unit.size() && unit[i + 1] > 3) return false;
    }
    // back() needs a unit that is not empty; unitFault() calls headerNames() first, which refuses
    // shorter ones.
    return unit.back() != 0;
}

// rbsp_trailing_bits right where the fields end.
bool endsHere(const BitstreamReader& reader)
{
    const std::uint64_t left = reader.bitsAvailable();
    // The rest must be a single 1 bit and then zeros up to the byte's end: with 3 bits left they
    // read 100, which is 4. More than 8 bits left means that fields remain unread.
    return left >= 1 && left <= 8 && reader.showBits(left) == 1u << (left - 1);
}

BitstreamReader payloadOf(const std::vector<std::uint8_t>& unit)
{
    // The unit has to be longer than its header, or the subtraction wraps to a huge size.
    return BitstreamReader(unit.data() + kUnitHeader, unit.size() - kUnitHeader);
}

// The extension flags after sps_extension_present_flag or
// pps_extension_present_flag: range, multilayer, 3D, screen content, 4 more.
struct ExtensionFlags {
    bool range, multilayer, threeD, screenContent, more;
};

ExtensionFlags readExtensionFlags(BitstreamReader& reader)
{
    // The first flag in the stream is the highest of the four bits, so range is 8 and screen
    // content 1.
    const std::uint32_t flags = reader.readBits(4);
    const std::uint32_t more = reader.readBits(4);
    return {(flags & 8) != 0, (flags & 4) != 0, (flags & 2) != 0, (flags & 1) != 0, more != 0};
}

// Extension data of the 4 bits runs to the end, read or not; 3D and screen
// content coding no camera records.
std::string extensionsEnd(BitstreamReader& reader, const ExtensionFlags& flags)
{
    if (flags.threeD || flags.screenContent) return "an extension for 3D or screen content";
    // With one of the last four flags set, the length of what follows is not known here, so the
    // end is not checked.
    if (flags.more || endsHere(reader)) return "";
    return "fields that do not end where the set does";
}

std::string vpsFault(const std::vector<std::uint8_t>& unit)
{
    // The VPS is read twice from its start: by hand for the reserved fields and the sub-layer
    // count, then by the parser with a reader of its own for the rest.
    BitstreamReader head = payloadOf(unit);
    head.readBits(4);
    // vps_reserved_three_2bits, then the sub-layers and vps_reserved_0xffff_16bits.
    if (head.readBits(2) != 3) return "a reserved field of its VPS";
    // Skips vps_max_layers_minus1, which lies between the reserved bits and the sub-layer count.
    head.readBits(6);
    if (head.readBits(3) > kMostSubLayersMinus1) return "too many sub-layers in its VPS";
    head.readBits(1);
    if (head.readBits(16) != 0xFFFF) return "a reserved field of its VPS";
    BitstreamReader reader = payloadOf(unit);
    const auto vps = std::make_shared<HEVC::VPS>();
    HevcReader::processVPS(vps, reader, false);
    // The data behind a set extension flag is not read, so only a VPS without one can be held to
    // its end.
    if (!vps->vps_extension_flag && !endsHere(reader)) return "a VPS whose fields do not end where it does";
    return "";
}

// Main, Main 10 and Main Still Picture (A.3.2 to A.3.4): 4:2:0 at 8 bits,
// up to 10 bits for Main 10.
bool withinProfile(const HEVC::SPS& sps)
{
    const std::uint32_t profile = sps.profile_tier_level.general_profile_idc;
    // The limits below belong to profiles 1 to 3. Another profile passes here and meets only the
    // general limits in spsRangeFault().
    if (profile < kMainProfile || profile > kMainStillPictureProfile) return true;
    const std::uint32_t mostMinus8 = profile == kMain10Profile ? 2 : 0;
    return sps.chroma_format_idc == 1 && sps.bit_depth_luma_minus8 <= mostMinus8 &&
           sps.bit_depth_chroma_minus8 <= mostMinus8;
}

bool buffersHoldReordering(const HEVC::SPS& sps)
{
    // Each sub-layer is checked by itself: a buffer field of 4 allows up to 4 reordered pictures,
    // and 5 are a fault. Both arrays are read by the same index, so they need the same length.
    for (std::size_t i = 0; i < sps.sps_max_dec_pic_buffering_minus1.size(); ++i)
        if (sps.sps_max_dec_pic_buffering_minus1[i] > kMostDpbMinus1 ||
            sps.sps_max_num_reorder_pics[i] > sps.sps_max_dec_pic_buffering_minus1[i])
            return false;
    return true;
}

// Coding tree, coding and transform block sizes, and the PCM block sizes.
bool blockSizesAllowed(const HEVC::SPS& sps)
{
    // Sums of 32-bit fields, in 64 bits so that none wraps.
    const std::uint64_t minCb = std::uint64_t{sps.log2_min_luma_coding_block_size_minus3} + 3;
    // All four sizes are log2 values. Fields of 0 and 3 give minCb 3 and ctb 6, blocks of 8 to 64
    // samples; the same fields for the transform give minTb 2 and maxTb 5, blocks of 4 to 32.
    const std::uint64_t ctb = minCb + sps.log2_diff_max_min_luma_coding_block_size;
    const std::uint64_t minTb = std::uint64_t{sps.log2_min_luma_transform_block_size_minus2} + kLeastTbLog2;
    const std::uint64_t maxTb = minTb + sps.log2_diff_max_min_luma_transform_block_size;
    // The smallest transform block must be smaller than the smallest coding block, and the largest
    // may exceed neither the coding tree block nor 32 samples. With ctb 6 and minTb 2 the
    // hierarchy depths may reach 4.
    if (ctb < kLeastCtbLog2 || ctb > kMostCtbLog2 || minTb >= minCb || maxTb > std::min<std::uint64_t>(ctb, kMostTbLog2) ||
        sps.max_transform_hierarchy_depth_inter > ctb - minTb || sps.max_transform_hierarchy_depth_intra > ctb - minTb)
        return false;
    if (!sps.pcm_enabled_flag) return true;
    // PCM samples may not be deeper than the picture's: at 8 bits the luma field is 0, so the PCM
    // field may be at most 7. The PCM block sizes must lie within the coding block sizes, both
    // ends capped at 32 samples.
    const std::uint64_t minPcm = std::uint64_t{sps.log2_min_pcm_luma_coding_block_size_minus3} + 3;
    const std::uint64_t maxPcm = minPcm + sps.log2_diff_max_min_pcm_luma_coding_block_size;
    return sps.pcm_sample_bit_depth_luma_minus1 <= sps.bit_depth_luma_minus8 + 7 &&
           sps.pcm_sample_bit_depth_chroma_minus1 <= sps.bit_depth_chroma_minus8 + 7 &&
           minPcm >= std::min<std::uint64_t>(minCb, kMostTbLog2) && maxPcm <= std::min<std::uint64_t>(ctb, kMostTbLog2);
}

// A size of whole minimum coding blocks, cropped and shown in windows that
// leave a picture; of block sizes already allowed.
bool pictureSizeAllowed(const HEVC::SPS& sps)
{
    // The shift stays small only because blockSizesAllowed() has already bounded the field;
    // spsRangeFault() has to keep that order.
    const std::uint64_t minCbSize = std::uint64_t{1} << (sps.log2_min_luma_coding_block_size_minus3 + 3);
    const std::uint64_t width = sps.pic_width_in_luma_samples, height = sps.pic_height_in_luma_samples;
    // With 16-sample blocks a height of 1080 is refused, as it leaves 8 over. Such a picture is
    // coded as 1088 and cropped by the window.
    if (width == 0 || height == 0 || width % minCbSize != 0 || height % minCbSize != 0) return false;
    // Window offsets count chroma samples. In 4:2:0 each stands for 2 luma samples both ways, so a
    // bottom offset of 4 crops 1088 lines to 1080; in 4:2:2 only the horizontal ones are doubled.
    const std::uint64_t subWidth = sps.chroma_format_idc == 1 || sps.chroma_format_idc == 2 ? 2 : 1;
    const std::uint64_t subHeight = sps.chroma_format_idc == 1 ? 2 : 1;
    const auto leavesPicture = [&](std::uint64_t left, std::uint64_t right, std::uint64_t top, std::uint64_t bottom) {
        // Strictly less, so that at least one column and one row remain.
        return subWidth * (left + right) < width && subHeight * (top + bottom) < height;
    };
    if (sps.conformance_window_flag && !leavesPicture(sps.conf_win_left_offset, sps.conf_win_right_offset,
                                                      sps.conf_win_top_offset, sps.conf_win_bottom_offset))
        return false;
    const HEVC::VuiParameters& vui = sps.vui_parameters;
    return !sps.vui_parameters_present_flag || !vui.default_display_window_flag ||
           leavesPicture(vui.def_disp_win_left_offset, vui.def_disp_win_right_offset, vui.def_disp_win_top_offset,
                         vui.def_disp_win_bottom_offset);
}

std::string spsRangeFault(const HEVC::SPS& sps)
{
    if (sps.sps_max_sub_layers_minus1 > kMostSubLayersMinus1 || sps.chroma_format_idc > kMostChromaFormat ||
        sps.bit_depth_luma_minus8 > kMostBitDepthMinus8 || sps.bit_depth_chroma_minus8 > kMostBitDepthMinus8)
        return "an SPS of sub-layers, chroma format or bit depths H.265 has not";
    if (!withinProfile(sps)) return "an SPS of a chroma format or bit depths its profile has not";
    if (!buffersHoldReordering(sps)) return "an SPS whose picture buffer does not hold its reordered pictures";
    if (!blockSizesAllowed(sps)) return "an SPS of block sizes H.265 has not";
    if (!pictureSizeAllowed(sps)) return "an SPS of a picture size or window H.265 has not";
    return "";
}

std::string spsFault(const std::vector<std::uint8_t>& unit, HEVC::SPS& sps)
{
    BitstreamReader reader = payloadOf(unit);
    FirstViolation checks;
    HevcReader::parseSps(sps, reader, false, checks);
    // Asked before any field is used, since a parse that stopped at a violation leaves the later
    // fields unread.
    if (checks.failed) return "an SPS that does not parse";
    if (sps.sps_extension_flag) {
        // Goes on with the same reader from where parseSps() stopped, at the extension flags.
        const ExtensionFlags flags = readExtensionFlags(reader);
        // sps_range_extension( ): nine flags; sps_multilayer_extension( ): one.
        if (flags.range) reader.readBits(9);
        if (flags.multilayer) reader.readBits(1);
        if (const std::string fault = extensionsEnd(reader, flags); !fault.empty()) return "an SPS with " + fault;
    } else if (!endsHere(reader)) {
        return "an SPS whose fields do not end where it does";
    }
    return spsRangeFault(sps);
}

std::string ppsRangeFault(const HEVC::PPS& pps, const HEVC::SPS& sps)
{
    const std::optional<HEVC::PictureGeometry> geometry = HEVC::pictureGeometry(sps);
    if (!geometry) return "a PPS of an SPS of a picture size H.265 has not";
    // The lowest initial QP falls by 6 for each bit above 8: -26 at 8 bits, -38 at 10 bits, where
    // the offset is 12.
    const auto qpBdOffset = static_cast<std::int32_t>(6 * sps.bit_depth_luma_minus8);
    const auto inRange = [](std::int32_t value, std::int32_t most) { return value >= -most && value <= most; };
    // Several limits come from the SPS the PPS names, not from fixed numbers. With 64-sample
    // coding tree blocks, for example, CtbLog2SizeY is 6 and the merge level field may be at most
    // 4.
    if (pps.pps_pic_parameter_set_id > kMostPpsId || pps.num_ref_idx_l0_default_active_minus1 > kMostRefIdxMinus1 ||
        pps.num_ref_idx_l1_default_active_minus1 > kMostRefIdxMinus1 ||
        pps.init_qp_minus26 < -(26 + qpBdOffset) || pps.init_qp_minus26 > kMostInitQpMinus26 ||
        pps.diff_cu_qp_delta_depth > sps.log2_diff_max_min_luma_coding_block_size ||
        !inRange(pps.pps_cb_qp_offset, kMostChromaQpOffset) || !inRange(pps.pps_cr_qp_offset, kMostChromaQpOffset) ||
        !inRange(pps.pps_beta_offset_div2, kMostDeblockingOffset) ||
        !inRange(pps.pps_tc_offset_div2, kMostDeblockingOffset) || std::uint64_t{pps.log2_parallel_merge_level_minus2} + 2 > geometry->CtbLog2SizeY)
        return "a PPS of values H.265 has not";
    // Every tile needs at least one coding tree block each way: 1920 samples in blocks of 64 make
    // 30 columns, so the field may be at most 29.
    if (pps.tiles_enabled_flag &&
        (pps.num_tile_columns_minus1 >= geometry->PicWidthInCtbsY || pps.num_tile_rows_minus1 >= geometry->PicHeightInCtbsY))
        return "a PPS of more tiles than its pictures hold";
    return "";
}

std::string ppsExtensionFault(const HEVC::PPS& pps, BitstreamReader& reader)
{
    const ExtensionFlags flags = readExtensionFlags(reader);
    // Refused before the range fields are read, because the multilayer fields that would follow
    // them are not parsed here.
    if (flags.multilayer) return "an extension for several layers";
    if (flags.range) {
        // pps_range_extension( )
        if (pps.transform_skip_enabled_flag) reader.readUE();
        reader.readBits(1);
        // The two lengths and the offset pairs are there only when this flag is set. Each has to
        // be read, though its value is not used, so that the reader stands at the right bit for
        // the end check.
        if (reader.readBits(1)) {
            reader.readUE();
            const std::uint32_t entries = reader.readUE();
            // The field is the count minus one, so 5 stands for six pairs and the loop includes
            // its bound. Checking it first keeps a damaged value from driving a long loop.
            if (entries > kMostChromaQpOffsetListMinus1) return "a chroma offset list H.265 has not";
            for (std::uint32_t i = 0; i <= entries; ++i) {
                reader.readSE();
                reader.readSE();
            }
        }
        reader.readUE();
        reader.readUE();
    }
    return extensionsEnd(reader, flags);
}

std::string ppsFault(const std::vector<std::uint8_t>& unit, const std::map<std::uint32_t, HEVC::SPS>& sequenceSets)
{
    BitstreamReader reader = payloadOf(unit);
    const auto pps = std::make_shared<HEVC::PPS>();
    HevcReader::processPPS(pps, reader, false);
    if (pps->pps_extension_flag) {
        if (const std::string fault = ppsExtensionFault(*pps, reader); !fault.empty()) return "a PPS with " + fault;
    } else if (!endsHere(reader)) {
        return "a PPS whose fields do not end where it does";
    }
    // The ranges of a PPS depend on the SPS it names, so one that names an SPS not in the record
    // cannot be judged and is a fault.
    const auto sps = sequenceSets.find(pps->pps_seq_parameter_set_id);
    if (pps->pps_seq_parameter_set_id > kMostSpsId || sps == sequenceSets.end()) return "a PPS of an SPS it lacks";
    return ppsRangeFault(*pps, sps->second);
}

std::string unitFault(const HevcParameterSet& set)
{
    // The header check comes first because it also makes sure of the length that emulationFree()
    // needs.
    if (!headerNames(set.bytes, set.type)) return "a unit whose header names another type";
    if (!emulationFree(set.bytes)) return "a unit that holds a start code";
    return "";
}

// Every set parsed, the VPSs first, then the SPSs, each of a VPS the record
// holds, then the PPSs, each of an SPS it holds; one of each at least.
std::string setsFault(const QTHevcConfig& hvcC)
{
    std::vector<HevcParameterSet> sets = hevcParameterSets(hvcC);
    // Zero bytes after a unit (the first byte of a four-byte start code that a
    // muxer kept) are no part of its fields; decoders read past them.
    for (HevcParameterSet& set : sets)
        while (set.bytes.size() > 2 && set.bytes.back() == 0) set.bytes.pop_back();
    std::map<std::uint32_t, HEVC::SPS> sequenceSets;
    bool sequenceSet = false;
    std::vector<std::uint32_t> videoSets;
    bool pictureSet = false;
    // Going by type and not by the record's order lets the arrays stand in any order and still
    // have each set's VPS or SPS known when it is needed. Units of other types are passed over.
    for (const std::uint32_t type : {kVps, kSps, kPps}) {
        for (const HevcParameterSet& set : sets) {
            if (set.type != type) continue;
            std::string fault = unitFault(set);
            if (fault.empty() && type == kVps) {
                fault = vpsFault(set.bytes);
                // The VPS id is the top four bits of the first byte after the header.
                videoSets.push_back(set.bytes[kUnitHeader] >> 4);
            } else if (fault.empty() && type == kSps) {
                HEVC::SPS sps;
                fault = spsFault(set.bytes, sps);
                if (fault.empty() &&
                    std::find(videoSets.begin(), videoSets.end(), sps.sps_video_parameter_set_id) == videoSets.end())
                    fault = "an SPS of a VPS it lacks";
                sequenceSet = true;
                // A later SPS of the same id replaces the earlier one, and the PPSs are then
                // judged by the later.
                sequenceSets[sps.sps_seq_parameter_set_id] = sps;
            } else if (fault.empty()) {
                fault = ppsFault(set.bytes, sequenceSets);
                pictureSet = true;
            }
            // Leaving at the first fault also means that no PPS is measured against an SPS found
            // faulty.
            if (!fault.empty()) return fault;
        }
    }
    // A missing VPS needs no test here: the SPS that must exist has already been refused if its
    // VPS was not found.
    if (!sequenceSet || !pictureSet) return "no SPS or PPS";
    // A length field of 3 bytes H.265's sample format has not.
    if ((hvcC.lengthSizeMinusOne & 3u) == 2) return "a length size of 3 bytes";
    return "";
}

}  // namespace

std::string hevcParameterSetsFault(const QTHevcConfig& hvcC)
{
    // A field that runs past its set throws.
    try {
        return setsFault(hvcC);
    } catch (const std::exception&) {
        // Any standard exception ends here with this one text, so the caller gets a fault and not
        // a throw.
        return "a set whose fields run past its end";
    }
}
