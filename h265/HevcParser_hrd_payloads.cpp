// The SEI payloads that depend on the parameter sets the parser holds:
// buffering_period( ), pic_timing( ) and decoded_picture_hash( ), H.265 D.2.2,
// D.2.3 and D.2.19. Without their parameter sets they read what they can and
// return quietly.
#include "h265/HevcParser.h"

#include "h265/HevcLimits.h"
#include "h265/HevcSliceHelpers.h"

namespace HEVC {

namespace {

// The upper bound for cpb_cnt_minus1 + 1 in H.265; it limits the delay lists below.
constexpr std::uint64_t kMaxCpbCount = 32;

// Takes the count of the first sub-layer entry: a stored 3 gives 4. An SPS whose HRD parameters
// have no entries counts as one.
std::uint64_t cpbCount(const HrdParameters& hrd)
{
    return hrd.cpb_cnt_minus1.empty() ? 1 : std::uint64_t{hrd.cpb_cnt_minus1[0]} + 1;
}

// Refers to four lists inside a payload, so that one reading function can fill the NAL or the VCL
// set. It owns nothing and must not outlive the payload.
struct InitialDelays {
    std::vector<std::uint32_t>& delay;
    std::vector<std::uint32_t>& offset;
    std::vector<std::uint32_t>& altDelay;
    std::vector<std::uint32_t>& altOffset;
};

// Fills one set of initial delays. For each CPB entry the bits hold delay and offset, then, if
// withAlternative is set, the alternative pair before the next entry starts.
void readInitialDelays(BitstreamReader& reader, std::uint64_t count, std::uint64_t width, bool withAlternative,
                       InitialDelays delays)
{
    // Only the first pair is counted here: 2 entries of 24 bits need 96 bits. Alternatives double
    // that, and if they are cut short the reader's own error ends the parse.
    requireEntries(reader, count, kMaxCpbCount, 2 * width);
    delays.delay.assign(count, 0);
    delays.offset.assign(count, 0);
    // The alternative lists get their full length even when they are not coded, so all four share
    // one index; the entries are then 0.
    delays.altDelay.assign(count, 0);
    delays.altOffset.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        delays.delay[i] = reader.readBits(width);
        delays.offset[i] = reader.readBits(width);
        if (withAlternative) {
            delays.altDelay[i] = reader.readBits(width);
            delays.altOffset[i] = reader.readBits(width);
        }
    }
}

}

// Returns null for an unknown id and adds no map entry, as operator[] would.
std::shared_ptr<SPS> HevcParser::findSps(std::uint32_t id) const
{
    const auto entry = m_spsMap.find(id);
    return entry == m_spsMap.end() ? nullptr : entry->second;
}

// The field widths come from the HRD parameters of the SPS named in the message. If that SPS has
// not been stored, only its id is set, because the bits after it cannot be split into fields.
void HevcParser::processBufferingPeriod(std::shared_ptr<BufferingPeriod> payload, BitstreamReader& reader)
{
    payload->bp_seq_parameter_set_id = reader.readUE();
    const auto sps = findSps(payload->bp_seq_parameter_set_id);
    if (!sps)
        return;
    const HrdParameters& hrd = sps->vui_parameters.hrd_parameters;
    // Lengths are coded less one: a stored 23 means 24 bits.
    const std::uint64_t auWidth = std::uint64_t{hrd.au_cpb_removal_delay_length_minus1} + 1;
    const std::uint64_t dpbWidth = std::uint64_t{hrd.dpb_output_delay_length_minus1} + 1;
    const std::uint64_t initialWidth = std::uint64_t{hrd.initial_cpb_removal_delay_length_minus1} + 1;

    // With sub-picture parameters the flag is not in the bits; reading it anyway would shift all
    // later fields by one bit.
    if (!hrd.sub_pic_hrd_params_present_flag)
        payload->irap_cpb_params_present_flag = static_cast<std::uint8_t>(reader.readBits(1));
    if (payload->irap_cpb_params_present_flag) {
        payload->cpb_delay_offset = reader.readBits(auWidth);
        payload->dpb_delay_offset = reader.readBits(dpbWidth);
    }
    payload->concatenation_flag = static_cast<std::uint8_t>(reader.readBits(1));
    payload->au_cpb_removal_delay_delta_minus1 = reader.readBits(auWidth);

    // Alternative delays follow in either case: with sub-picture parameters they are there
    // although the flag above was not read.
    const bool withAlternative = hrd.sub_pic_hrd_params_present_flag || payload->irap_cpb_params_present_flag;
    const std::uint64_t count = cpbCount(hrd);
    if (hrd.nal_hrd_parameters_present_flag)
        readInitialDelays(reader, count, initialWidth, withAlternative,
                          {payload->nal_initial_cpb_removal_delay, payload->nal_initial_cpb_removal_offset,
                           payload->nal_initial_alt_cpb_removal_delay, payload->nal_initial_alt_cpb_removal_offset});
    // The VCL set comes after the NAL set and uses the same count and widths; either may be
    // absent.
    if (hrd.vcl_hrd_parameters_present_flag)
        readInitialDelays(reader, count, initialWidth, withAlternative,
                          {payload->vcl_initial_cpb_removal_delay, payload->vcl_initial_cpb_removal_offset,
                           payload->vcl_initial_alt_cpb_removal_delay, payload->vcl_initial_alt_cpb_removal_offset});
}

// Reads up to three parts, each switched on by the SPS: the picture structure, the delays of the
// access unit and the list of decoding units.
void HevcParser::processPicTiming(std::shared_ptr<PicTiming> payload, BitstreamReader& reader)
{
    // The SPS with the lowest id, whichever SPS the pictures use.
    if (m_spsMap.empty() || !m_spsMap.begin()->second)
        return;
    const SPS& sps = *m_spsMap.begin()->second;
    const HrdParameters& hrd = sps.vui_parameters.hrd_parameters;

    if (sps.vui_parameters.frame_field_info_present_flag) {
        payload->pic_struct = static_cast<std::uint8_t>(reader.readBits(4));
        payload->source_scan_type = static_cast<std::uint8_t>(reader.readBits(2));
        payload->duplicate_flag = static_cast<std::uint8_t>(reader.readBits(1));
    }
    // The delays are coded only when NAL or VCL HRD parameters are present; without both, the
    // message ends after the picture structure.
    if (!hrd.nal_hrd_parameters_present_flag && !hrd.vcl_hrd_parameters_present_flag)
        return;
    payload->au_cpb_removal_delay_minus1 = reader.readBits(std::uint64_t{hrd.au_cpb_removal_delay_length_minus1} + 1);
    payload->pic_dpb_output_delay = reader.readBits(std::uint64_t{hrd.dpb_output_delay_length_minus1} + 1);
    if (hrd.sub_pic_hrd_params_present_flag)
        payload->pic_dpb_output_du_delay = reader.readBits(std::uint64_t{hrd.dpb_output_delay_du_length_minus1} + 1);
    // The list of decoding units needs both flags: sub-picture parameters in use, and their
    // removal delays sent in this message.
    if (!hrd.sub_pic_hrd_params_present_flag || !hrd.sub_pic_cpb_params_in_pic_timing_sei_flag)
        return;

    const std::uint64_t incrementWidth = std::uint64_t{hrd.du_cpb_removal_delay_increment_length_minus1} + 1;
    payload->num_decoding_units_minus1 = reader.readUE();
    payload->du_common_cpb_removal_delay_flag = static_cast<std::uint8_t>(reader.readBits(1));
    // A common increment stands for all units; the loop below then reads none of its own.
    if (payload->du_common_cpb_removal_delay_flag)
        payload->du_common_cpb_removal_delay_increment_minus1 = reader.readBits(incrementWidth);
    // At most one decoding unit per coding tree block; each takes a ue(v).
    const std::uint64_t units = std::uint64_t{payload->num_decoding_units_minus1} + 1;
    // If the SPS yields no geometry, only the bits left limit the count.
    const auto geometry = pictureGeometry(sps);
    requireEntries(reader, units, geometry ? geometry->PicSizeInCtbsY : kNoLimit, 1);
    payload->num_nalus_in_du_minus1.assign(units, 0);
    payload->du_cpb_removal_delay_increment_minus1.assign(units, 0);
    for (std::size_t i = 0; i < units; ++i) {
        payload->num_nalus_in_du_minus1[i] = reader.readUE();
        // The last unit has no increment in the bits. With 3 units, increments are read for the
        // first two and the third stays 0.
        if (!payload->du_common_cpb_removal_delay_flag && i + 1 < units)
            payload->du_cpb_removal_delay_increment_minus1[i] = reader.readBits(incrementWidth);
    }
}

// Gets the chroma format by way of the last slice, its PPS and that PPS's SPS, so a slice must
// have been parsed before the hash. If a link is missing, even the hash type stays unread.
void HevcParser::processDecodedPictureHash(std::shared_ptr<DecodedPictureHash> payload, BitstreamReader& reader)
{
    if (!m_lastSlice)
        return;
    const auto pps = m_ppsMap.find(m_lastSlice->slice_pic_parameter_set_id);
    if (pps == m_ppsMap.end() || !pps->second)
        return;
    const auto sps = findSps(pps->second->pps_seq_parameter_set_id);
    if (!sps)
        return;

    payload->hash_type = static_cast<std::uint8_t>(reader.readBits(8));
    // Monochrome pictures have a hash for luma only, other formats one for each of three
    // components. For three, the CRCs take 6 bytes and the checksums 12.
    const std::size_t components = sps->chroma_format_idc == 0 ? 1 : 3;
    switch (payload->hash_type) {
    case 0:
        payload->picture_md5.assign(components, {});
        for (auto& md5 : payload->picture_md5) {
            for (auto& byte : md5)
                byte = static_cast<std::uint8_t>(reader.readBits(8));
        }
        break;
    case 1:
        payload->picture_crc.assign(components, 0);
        for (auto& crc : payload->picture_crc)
            crc = static_cast<std::uint16_t>(reader.readBits(16));
        break;
    case 2:
        payload->picture_checksum.assign(components, 0);
        for (auto& checksum : payload->picture_checksum)
            checksum = reader.readBits(32);
        break;
    // For an unknown type only hash_type is set and no list is filled.
    default:
        break;
    }
}

}
