/*
 * Walks the length-prefixed NAL units of a sample and logs each with its picture order count.
 * Parameter sets are loaded into the reader first, since a slice's count depends on the LSB length
 * in its SPS. Each unit's header is then read, the unit parsed against that reader, and its count
 * derived from the last picture kept as reference. That picture lives in the instance between
 * calls, so samples have to be passed in decoding order. The static functions work without an
 * instance, on a reader or units the caller supplies.
 */
#include "h265/HevcUtils.h"

#include "core/logging.h"
#include "h265/H265Header.h"
#include "h265/PPS.h"

#include <algorithm>
#include <limits>
#include <vector>

void HevcUtils::load_ref_nals(HevcReader& reader, const std::vector<HevcParameterSet>& sets)
{
    for (const HevcParameterSet& set : sets) {
        const std::string name = H265Header::nalUnitTypeName(set.type);
        // The error text only grows at its end, so this length marks where the messages of this
        // set begin. They are logged on failure and then cut off, while earlier text stays.
        const std::size_t before = reader.m_errors.size();
        const std::shared_ptr<HEVC::NALUnit> unit =
            reader.processNALUnit(set.bytes.data(), set.bytes.size(), set.type, false);
        if (!unit || unit->m_processFailed) {
            VANTREL_LOG(Logger::ERROR, "Ref NAL  nal_type=" << name << " could not be parsed: "
                                                            << reader.m_errors.substr(before));
            reader.m_errors.resize(before);
            continue;
        }
        VANTREL_LOG(Logger::INFO, "Ref NAL  nal_type=" << name);
    }
}

void HevcUtils::init(const std::vector<HevcParameterSet>& sets)
{
    if (initialized) return;
    // Set before loading, so a failed load is not repeated and sets passed in later calls are
    // ignored.
    initialized = true;
    VANTREL_LOG(Logger::DEBUG, "HevcUtils : initializing ");
    load_ref_nals(reader, sets);
    // An SPS assigned to best_sps beforehand is kept.
    if (!best_sps && !reader.m_spsMap.empty()) best_sps = reader.m_spsMap.begin()->second;
}

std::uint32_t HevcUtils::get_log2_max_poc_lsb() const
{
    if (!best_sps) {
        VANTREL_LOG(Logger::TRACE, "HevcUtils - Error: best_sps is null ");
        return 0;
    }
    return best_sps->log2_max_pic_order_cnt_lsb_minus4 + 4;
}

std::uint32_t HevcUtils::log2MaxPocLsbOf(const HevcReader& reader, const HEVC::Slice& slice, std::uint32_t fallback)
{
    const auto pps = reader.m_ppsMap.find(slice.slice_pic_parameter_set_id);
    if (pps == reader.m_ppsMap.end() || !pps->second) return fallback;
    const auto sps = reader.m_spsMap.find(pps->second->pps_seq_parameter_set_id);
    if (sps == reader.m_spsMap.end() || !sps->second) return fallback;
    // The field is stored less 4: a value of 4 means 8 bits, so the LSB runs from 0 to 255.
    return sps->second->log2_max_pic_order_cnt_lsb_minus4 + 4;
}

std::int64_t HevcUtils::calc_poc(const std::shared_ptr<HEVC::NALUnit>& cur, const std::shared_ptr<HEVC::NALUnit>& prev,
                                 std::uint32_t log2MaxPocLsb, bool first)
{
    std::int64_t prevPocLsb = 0;
    std::int64_t prevPocMsb = 0;
    if (const auto prevSlice = std::dynamic_pointer_cast<HEVC::Slice>(prev)) {
        prevPocLsb = prevSlice->slice_pic_order_cnt_lsb;
        prevPocMsb = prevSlice->PicOrderCntMsb;
    }
    const auto slice = std::dynamic_pointer_cast<HEVC::Slice>(cur);
    // Anything but a slice leaves here with nothing stored in it.
    if (!slice) return 0;

    // The remainder keeps the shift count below 32 whatever length was passed in.
    const std::int64_t maxPocLsb = std::int64_t{1} << (log2MaxPocLsb % 32);
    const std::int64_t curPocLsb = slice->slice_pic_order_cnt_lsb;
    const std::int64_t half = maxPocLsb / 2;
    std::int64_t pocMsb = prevPocMsb;
    // A resetting type starts a new count, so the previous picture's values are ignored.
    if (H265Header::isPocResetType(slice->getType(), first)) {
        pocMsb = 0;
    } else if (curPocLsb < prevPocLsb && prevPocLsb - curPocLsb >= half) {
        pocMsb = prevPocMsb + maxPocLsb;
    } else if (curPocLsb > prevPocLsb && curPocLsb - prevPocLsb > half) {
        pocMsb = prevPocMsb - maxPocLsb;
    }
    // The slice keeps the MSB as 32 bits; a count beyond that saturates.
    slice->PicOrderCntMsb = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(pocMsb, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
    // Uses the MSB before saturation, so the returned count is not limited to 32 bits.
    return pocMsb + curPocLsb;
}

std::string HevcUtils::slice_type_str(const std::shared_ptr<HEVC::Slice>& slice)
{
    if (!slice) return "+";
    switch (slice->slice_type) {
    case 0: return "B";
    case 1: return "P";
    case 2: return "I";
    default: return "+";
    }
}

void HevcUtils::seq_analyze(const StreamReads& file, std::int64_t offset, std::int32_t size,
                            const std::vector<HevcParameterSet>& sets)
{
    VANTREL_LOG(Logger::TRACE, "HEVC : seq_analyze start ");
    init(sets);
    const std::int32_t count = std::min(size, maxSampleBytes);
    if (file.file == nullptr || count <= 0 || offset < 0) return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count), 0);
    file.read(bytes.data(), static_cast<std::uint64_t>(offset), static_cast<std::uint32_t>(count));

    const std::uint64_t held = bytes.size();
    std::uint64_t position = 0;
    while (position + 4 <= held) {
        const std::uint8_t* at = bytes.data() + position;
        // The length is big-endian and leaves out its own four bytes: 00 00 00 05 at position 0
        // puts the next prefix at 9.
        const std::uint32_t length = static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16
            | static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
        position += 4;
        // A unit that would run past the bytes read ends the walk.
        if (length > held - position) break;
        // logUnit reads the two header bytes behind the prefix, so shorter units are stepped over.
        // The offset passed is that of the header, not of the prefix.
        if (length >= 2) logUnit(at, static_cast<std::uint64_t>(offset) + position);
        position += length;
    }
}

void HevcUtils::logUnit(const std::uint8_t* prefixed, std::uint64_t fileOffset)
{
    H265Header header;
    header.offset = fileOffset;
    std::copy(prefixed, prefixed + 4, header.prefixBytes + 1);
    header.calcNalLength();
    // readNalHeader wants the 5 prefix bytes in front of the header.
    const std::uint8_t head[7] = {0, prefixed[0], prefixed[1], prefixed[2], prefixed[3], prefixed[4], prefixed[5]};
    if (!header.readNalHeader(head, 2, true)) return;
    const auto length = static_cast<std::uint32_t>(header.length);
    // Parameter sets in full: a partial set would replace a complete one.
    const bool partial = header.nal_unit_type < 32 || header.nal_unit_type > 34;
    // Parsing goes through the member reader, so a parameter set met in a sample can serve the
    // slices after it.
    const auto unit = header.parseNalUnit(prefixed + 4, length, reader, partial);
    std::uint32_t log2 = get_log2_max_poc_lsb();
    // The slice's own SPS decides; best_sps only stands in when the reader cannot resolve it.
    if (const auto slice = header.getSlice()) log2 = log2MaxPocLsbOf(reader, *slice, log2);
    header.poc = calc_poc(unit, m_prevPicture, log2, m_first);
    m_first = false;
    // Has to follow calc_poc, which stores in the unit the MSB that the next picture builds on.
    if (header.isPrevTid0Pic()) m_prevPicture = unit;
    VANTREL_LOG(Logger::DEBUG, "NAL : " << header.getTypeName() << " ofs=$" << std::hex << header.offset << " len=$"
                                        << length << std::dec << " poc=" << header.poc);
    // Nothing reads the causes here; they must not pile up over the samples.
    reader.m_errors.clear();
}
