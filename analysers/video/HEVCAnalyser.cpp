#include "analysers/video/HEVCAnalyser.h"

#include "analysers/audio/gap/AudioHandedOver.h"
#include "analysers/audio/gap/IndexAtoms.h"
#include "analysers/ScanInfo.h"
#include "core/atom_names.h"
#include "core/byte_helpers.h"
#include "core/four_char_search.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "h265/HevcUtils.h"
#include "h265/NalUnitBytes.h"
#include "movie/HevcParameterSets.h"
#include "movie/OutputMovie.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

constexpr std::uint32_t kProbeBytes = 7;

bool isMdat(const std::uint8_t* p)
{
    return p[0] == 'm' && p[1] == 'd' && p[2] == 'a' && p[3] == 't';
}

// The first of `count` positions where `looksLikeUnit` holds, or `count`.
// Every unit has a zero second byte (lengths stay below 2^24): memchr finds
// those. A run of zeros holds no unit before its last bytes, the second
// header byte being 0 there.
template <typename LooksLikeUnit>
std::uint32_t firstUnit(const std::uint8_t* window, std::uint32_t count, std::uint32_t available,
                        LooksLikeUnit looksLikeUnit)
{
    if (available < kProbeBytes) return count;
    const std::uint32_t end = std::min(count, available - kProbeBytes + 1);
    static_assert(!hevc::acceptedSecondByte(0));
    for (std::uint32_t i = 0; i < end;) {
        const void* zero = std::memchr(window + i + 1, 0, end - i);
        if (!zero) return count;
        i = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(zero) - window) - 1;
        if (looksLikeUnit(window + i)) return i;
        const std::uint32_t run = window[i + 6] == 0 ? repeatedBytes(window + i + 1, available - i - 1) : 0;
        i += run >= kProbeBytes - 1 ? run - (kProbeBytes - 2) : 1;
    }
    return count;
}

void logAacFrame(std::int64_t offset, std::int64_t size)
{
    VANTREL_LOG(Logger::INFO, "Audio_Sample Aac ofs=$" << std::hex << offset << " len=$" << size);
}

// A long gap is walked walk after walk; a frame is logged once the movie has it.
const AacGapRules kAacGaps{AacWalkAhead::Video::H265, true, logAacFrame, true};

// The first of `count` positions where an 'mdat' name begins, or `count`.
std::uint32_t firstMdat(const std::uint8_t* window, std::uint32_t count, std::uint32_t available)
{
    return firstFourcc(window, count, available, atom_names::mediaDataAlone);
}

} // namespace

inline bool HEVCAnalyser::looksLikeUnit(const std::uint8_t* p) const
{
    return hevc::looksLikeUnit(p + 1, m_sliceLengthLimit);
}

inline bool HEVCAnalyser::looksLikeRunUnit(const std::uint8_t* p) const
{
    return hevc::looksLikeRunUnit(p + 1, m_sliceLengthLimit);
}

bool HEVCAnalyser::continuesRun(std::int64_t offset) const
{
    // Found at the last byte of the previous unit (its length field right
    // behind it) or one byte later.
    return m_lastEnd >= 0 && (offset == m_lastEnd - 1 || offset == m_lastEnd);
}

HEVCAnalyser::HEVCAnalyser(OutputMovie* movie, ScanView scan)
    : StreamAnalyser(movie, scan)
    , m_aacAudio(*movie, scan.settings, kAacGaps)
    , m_wholeAudio(*movie)
    , m_tracksAudio(*movie, scan.settings, m_aacAudio)
    , m_dataGaps(*movie)
{
    reset();
}

bool HEVCAnalyser::isActive()
{
    return m_movie->video.videoClass.family() == CodecFamily::Hevc;
}

void HEVCAnalyser::reset()
{
    forgetUnits();
    m_lastEnd = -1;
    m_prefixSize = 0;
    m_activeSps.reset();
    m_current.clear();
    m_mdatStart = 0;
    m_mdatTypeAt = -1;
    m_sampleStart = 0;
    m_prevSampleEnd = 0;
    m_sampleIndex = 0;
    m_basePoc = -1;
    m_baseIndex = 0;
    m_clip = m_movie->clipCounter;
    m_unitCount = 0;
}

void HEVCAnalyser::start()
{
    reset();
    loadRefParameterSets();
    loadPictureTracks();
    getActiveSps();
    if (!m_activeSps) VANTREL_LOG(Logger::INFO, "SPS NAL not found!");
    // Every clip of the run, also those new-clip detection starts, is written with the H.265 layout.
    m_movie->set_hevc_layout(1);
    setDefaults();
    m_sliceLengthLimit = m_settings.limits.hevcSliceLength;
    m_aacAudio.followRuns(m_sliceLengthLimit, false);
}

void HEVCAnalyser::loadRefParameterSets()
{
    HevcUtils::load_ref_nals(m_reader, hevcParameterSets(m_movie->video.hvcC));
}

std::shared_ptr<HEVC::SPS> HEVCAnalyser::getActiveSps()
{
    if (!m_activeSps && !m_reader.m_spsMap.empty()) m_activeSps = m_reader.m_spsMap.begin()->second;
    return m_activeSps;
}

std::uint32_t HEVCAnalyser::minNalLength(const H265Header& record)
{
    return hevc::minUnitLength(record.nal_unit_type);
}

std::uint32_t HEVCAnalyser::nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
                                          std::uint32_t available)
{
    // Right behind the last unit taken a unit of any type continues the picture.
    for (std::uint32_t i = 0; i < 2 && i < count && i + kProbeBytes <= available; ++i)
        if (continuesRun(offset + i) && looksLikeRunUnit(window + i)) return i;
    const std::uint32_t unit =
        firstUnit(window, count, available, [this](const std::uint8_t* p) { return looksLikeUnit(p); });
    const bool watchMdat = m_mdatStart == 0 && m_mdatTypeAt < 0 && offset <= mdatSearchEnd;
    return watchMdat ? firstMdat(window, unit, available) : unit;
}

bool HEVCAnalyser::probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    checkMdatStart(offset, window, available);
    // The cheap tests first: they rule out nearly every position.
    const bool inRun = continuesRun(offset);
    if (available < kProbeBytes || !(inRun ? looksLikeRunUnit(window) : looksLikeUnit(window))) return false;
    m_current.clear();
    m_current.isRunStart = !inRun;
    m_prefixSize = 4;
    m_current.prefixSize = m_prefixSize;
    if (!m_current.readNalHeader(window, available - 5, false)) return false;
    m_current.calcNalLength();
    const auto length = static_cast<std::uint32_t>(m_current.length);
    const std::uint32_t longest = hevc::maxUnitLength(m_current.nal_unit_type, m_sliceLengthLimit);
    if (length < minNalLength(m_current) || length > longest) return false;
    m_current.offset = static_cast<std::uint64_t>(offset) + 5;
    return true;
}

void HEVCAnalyser::checkMdatStart(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    if (m_mdatStart != 0 || m_mdatTypeAt >= 0 || offset < 8 || offset > mdatSearchEnd) return;
    if (available < 4 || !isMdat(window)) return;
    // The size field in front is read when the input is at hand (analyse, finish).
    m_mdatTypeAt = offset;
    dropUnitsBeforeMdat(offset);
}

void HEVCAnalyser::dropUnitsBeforeMdat(std::int64_t offset)
{
    // Nothing has been handed over yet: samples wait for the media data or the end of its search.
    forgetUnits();
    VANTREL_LOG(Logger::INFO, "Deleting all NALs because they were before the mdat atom ofs=$" << std::hex << offset);
}

void HEVCAnalyser::forgetUnits()
{
    m_units.clear();
    m_nextUnit = 0;
    m_recentSlices.clear();
    m_lastTaken.clear();
    m_prevTid0Pic.reset();
    m_unitsTaken = 0;
    m_slicesTaken = 0;
    m_sampleOpen = false;
    m_anyUnitHandled = false;
    m_prefixTrack = -1;
}

void HEVCAnalyser::resolveMdatStart(ScanBuffer& input)
{
    if (m_mdatTypeAt < 0 || m_mdatStart != 0) return;
    m_mdatStart = static_cast<std::uint64_t>(m_mdatTypeAt) + 4;
    const ScanBlock size = input.readBlock(static_cast<std::uint64_t>(m_mdatTypeAt - 4), 4);
    // A size field of 1: the 64-bit size follows the type.
    if (size.size() == 4 && readBE32(size.data()) == 1) m_mdatStart += 8;
}

bool HEVCAnalyser::handOverAllowed(std::int64_t offset) const
{
    return m_mdatTypeAt >= 0 || offset > mdatSearchEnd;
}

bool HEVCAnalyser::analyse(std::int64_t offset, ScanBuffer& input)
{
    resolveMdatStart(input);
    // Found from the byte in front of its length field; bytes another sample
    // was found in are no unit.
    if (insideFoundSample(*m_movie, offset + 1)) return false;
    if (m_current.isRunStart) m_current.prefixSize = 4;
    bool taken = false;
    if (checkNalPlacement(offset, input, &taken)) return taken;

    if (startsInsideIndex(input)) {
        refuse(Logger::DEBUG, " cause=atoms of an index in the unit");
        return false;
    }
    if (isInsideLongerUnit(input)) {
        refuse(Logger::DEBUG, " cause=header and length of a longer unit behind it");
        return false;
    }
    if (H265Header::isOpaqueType(m_current.nal_unit_type) && !opaqueUnitFits(input)) {
        refuse(Logger::DEBUG, " cause=no unit of a picture here");
        return false;
    }
    const std::shared_ptr<HEVC::NALUnit> unit = parseUnit(input);
    if (!unit) {
        refuse(Logger::DEBUG, " cause=" + m_reader.m_errors + m_inBandReader.m_errors);
        return false;
    }
    m_current.pictureTrack = pictureTrackOfCurrent();
    // The counts and the sanity of the first track's pictures know nothing of another track's.
    if (m_current.isSlice() && m_current.pictureTrack < 0) {
        m_current.poc = computePoc(unit);
        if (!checkSliceSanity(m_current)) {
            refuse(Logger::DEBUG, " cause=" + m_reader.m_errors);
            m_current.clear();
            return false;
        }
    }
    if (m_current.isRunStart && liesInIndex(input, std::max(m_lastEnd, offset - indexReach), offset)) {
        refuse(Logger::DEBUG, " cause=inside an index");
        m_current.clear();
        return false;
    }
    if (m_current.isPrefixUnit() && !pictureFollows(m_current, input)) {
        refuse(Logger::DEBUG, " cause=no picture follows");
        m_current.clear();
        return false;
    }
    m_current.endsPicture = !pictureMayContinue(m_current, input);
    addNal(m_current);
    m_state.offset = static_cast<std::int64_t>(m_current.offset) + m_current.length - 1;
    m_current.clear();
    if (handOverAllowed(offset)) assemble(input, false);
    return true;
}

std::shared_ptr<HEVC::NALUnit> HEVCAnalyser::parseUnit(ScanBuffer& input)
{
    // Parameter sets and delimiters are checked, never taken as the reference's.
    const bool inBand = m_current.nal_unit_type >= 32 && m_current.nal_unit_type <= 35;
    if (inBand) return m_current.getNalUnit(input, m_inBandReader, false);
    if (m_current.isSlice()) return parseSlice(input);
    return m_current.getNalUnit(input, m_reader, true);
}

bool HEVCAnalyser::isInsideLongerUnit(ScanBuffer& input)
{
    // A length field of 64 KiB to 512 KiB begins with 00 0N, which reads as
    // the header of a TRAIL_N unit: with four bytes in front that look like
    // a length, the real unit seems to start four bytes early. The real one
    // is longer than the false one and parses itself.
    if (m_current.nal_unit_type != 0 || m_current.prefixBytes[1] != 0) return false;
    const ScanBlock inner = input.readBlock(m_current.offset - 1, kProbeBytes);
    if (inner.size() < kProbeBytes || !looksLikeUnit(inner.data())) return false;
    H265Header candidate;
    if (!candidate.readNalHeader(inner.data(), 2, false)) return false;
    candidate.calcNalLength();
    candidate.offset = m_current.offset + 4;
    const std::int64_t innerEnd = static_cast<std::int64_t>(candidate.offset) + candidate.length;
    if (candidate.length <= m_current.length - 4 || innerEnd > dataEnd(input)) return false;
    HevcReader& reader = candidate.nal_unit_type >= 32 && candidate.nal_unit_type <= 35 ? m_inBandReader : m_reader;
    const bool parsed = candidate.getNalUnit(input, reader, true, 0x10000) != nullptr;
    reader.m_errors.clear();
    return parsed;
}

std::int64_t HEVCAnalyser::dataEnd(const ScanBuffer& input) const
{
    // A stop offset of 0 is no limit; a unit must lie in the input either way.
    const auto fileSize = static_cast<std::int64_t>(input.fileSize());
    const std::int64_t stop = m_settings.maxOffset;
    return stop > 0 && stop < fileSize ? stop : fileSize;
}

void HEVCAnalyser::refuse(Logger::Level level, const std::string& cause)
{
    VANTREL_LOG(level, "NAL_bad_ofs=$" << std::hex << m_current.offset << " len=" << m_current.length
                                       << " nal_type=" << m_current.getTypeName() << cause);
    m_reader.m_errors.clear();
    m_inBandReader.m_errors.clear();
    clearPictureTrackErrors();
}

bool HEVCAnalyser::checkNalPlacement(std::int64_t offset, ScanBuffer& input, bool* taken)
{
    *taken = false;
    const std::int64_t end = dataEnd(input);
    const std::int64_t length = m_current.length;
    if (static_cast<std::int64_t>(m_current.offset) + length > end) {
        refuse(Logger::TRACE, " cause=NAL size overflows outside file size");
        return true;
    }
    // With new-clip detection the atoms of one recording's index are
    // followed by the next recording: they end nothing.
    const std::int64_t remain = end - (offset + length);
    const std::int64_t near = std::max<std::int64_t>(0x10000, end / 100);
    const std::int64_t tenth = end * 10 / 100;
    if (!m_settings.nfd && remain <= near && (offset >= tenth || m_mdatStart != 0) && m_unitsTaken > 0) {
        // Two units' worth at the most, the end of it: long slices are not read whole.
        const std::int64_t from = std::max<std::int64_t>(
            {0, offset - m_lastTaken.length, offset + length - 2 * std::int64_t {maxNalLength}});
        const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(from), offset - from + length);
        std::int32_t first = 0;
        if (H265Header::containsAtomCodes(block.data(), block.size(), &first)) {
            m_state.offset = end;
            std::ostringstream cause;
            cause << " atom_ofs=$" << std::hex << first << " cause=Terminal QT atom found, ending scan";
            refuse(Logger::INFO, cause.str());
            *taken = true;
            return true;
        }
    }
    if (offset < mdatSearchEnd && m_mdatStart == 0) {
        // A movie header ends well inside this: a long slice is not read whole.
        const std::int64_t headerBytes = std::min<std::int64_t>(length, maxNalLength);
        const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(offset), headerBytes);
        std::int32_t first = 0;
        if (H265Header::containsAtomCodes(block.data(), block.size(), &first)) {
            refuse(Logger::TRACE, " cause=Inside initial MOOV atom");
            return true;
        }
    }
    return false;
}

std::uint32_t HEVCAnalyser::getLog2MaxPocLsb(const HEVC::Slice& slice)
{
    const std::shared_ptr<HEVC::SPS> active = getActiveSps();
    const std::uint32_t fallback = active ? active->log2_max_pic_order_cnt_lsb_minus4 + 4 : 0;
    return HevcUtils::log2MaxPocLsbOf(m_reader, slice, fallback);
}

std::int64_t HEVCAnalyser::computePoc(const std::shared_ptr<HEVC::NALUnit>& unit)
{
    const auto slice = std::dynamic_pointer_cast<HEVC::Slice>(unit);
    if (!slice) return 0;
    return HevcUtils::calc_poc(unit, m_prevTid0Pic, getLog2MaxPocLsb(*slice), m_slicesTaken == 0);
}

bool HEVCAnalyser::checkSliceSanity(const H265Header& cur)
{
    const std::shared_ptr<HEVC::Slice> slice = cur.getSlice();
    if (!slice || m_recentSlices.empty()) return true;
    constexpr std::int64_t unset = -2;
    constexpr std::int64_t differ = -1;
    std::int64_t address = unset, fsf = unset, tid = unset, maxLen = unset;
    const auto common = [&](std::int64_t& value, std::int64_t seen) {
        if (value == unset) value = seen;
        else if (value != seen) value = differ;
    };
    bool pocFar = false;
    // Counts of pictures before an IDR or BLA picture are no measure for
    // those after it: a long recording's counts are in the hundreds there.
    bool samePocSequence = true;
    std::size_t count = 0;
    for (auto r = m_recentSlices.rbegin(); r != m_recentSlices.rend() && count < sanitySlices; ++r) {
        const std::shared_ptr<HEVC::Slice> seen = r->getSlice();
        if (!seen) continue;
        common(address, seen->slice_segment_address);
        common(fsf, seen->first_slice_segment_in_pic_flag);
        common(tid, static_cast<std::int64_t>(r->nuh_temporal_id_plus1));
        maxLen = std::max<std::int64_t>(maxLen, r->length);
        if (samePocSequence && cur.poc != 0 && std::llabs(cur.poc - r->poc) > 300) pocFar = true;
        if (H265Header::isPocResetType(r->nal_unit_type, false)) samePocSequence = false;
        ++count;
    }
    const std::int64_t curAddress = slice->slice_segment_address;
    const std::int64_t curFsf = slice->first_slice_segment_in_pic_flag;
    const auto curTid = static_cast<std::int64_t>(cur.nuh_temporal_id_plus1);
    int score = 0;
    if (count == sanitySlices) {
        if (address != differ && address != curAddress) ++score;
        if (fsf != differ && fsf != curFsf) ++score;
        if (tid != differ && tid != curTid
            && (cur.length > 100 * maxLen || m_movie->audio.family() == CodecFamily::Ac3)) {
            std::ostringstream text;
            text << "Slice has unreasonable TemporalId=[ssaddr=" << curAddress << " vs " << address
                 << " fsginpic=" << curFsf << " vs " << fsf << " TmpId+1=" << curTid << " vs " << tid
                 << " poc=" << cur.poc << "]";
            m_reader.m_errors = text.str();
            return false;
        }
    }
    if (pocFar) ++score;
    if (cur.nal_unit_type == 0) ++score;
    if (score < 2) return true;
    std::ostringstream text;
    text << "Slice has unreasonable values=[ssaddr=" << curAddress << " vs " << address << " fsginpic=" << curFsf
         << " vs " << fsf << " poc=" << cur.poc << "]";
    m_reader.m_errors = text.str();
    return false;
}

void HEVCAnalyser::addNal(const H265Header& record)
{
    const bool firstTrack = record.pictureTrack < 0;
    if (firstTrack && record.isPrevTid0Pic()) m_prevTid0Pic = record.getCachedNalUnit();
    m_units.push_back(record);
    const std::shared_ptr<HEVC::Slice> slice = record.getSlice();
    if (firstTrack && slice) {
        m_recentSlices.push_back(record);
        if (m_recentSlices.size() > sanitySlices) m_recentSlices.pop_front();
    }
    if (firstTrack && record.isSlice()) ++m_slicesTaken;
    notePrefixTrack(record);
    m_lastTaken = record;
    ++m_unitsTaken;
    m_lastEnd = static_cast<std::int64_t>(record.offset) + record.length;
    if (!Logger::enabled(Logger::DEBUG)) {
        ++m_unitCount;
        return;
    }
    std::ostringstream line;
    line << "NAL_ok__ofs=$" << std::hex << record.offset << " len=" << record.length
         << " nal_type=" << record.getTypeName() << std::dec << " poc=" << record.poc;
    if (slice)
        line << " [ssaddr=" << slice->slice_segment_address
             << " fsginpic=" << static_cast<int>(slice->first_slice_segment_in_pic_flag) << " "
             << HevcUtils::slice_type_str(slice) << "]";
    line << " pos=" << (record.isRunStart ? "start" : "mid") << " index=" << m_unitCount++;
    VANTREL_LOG(Logger::DEBUG, line.str());
}

bool HEVCAnalyser::opaqueUnitFits(ScanBuffer& input) const
{
    // Only the bytes tell such a unit: it must continue a picture's run,
    // a suffix unit behind the picture's own units, and be well formed.
    if (m_current.isRunStart) return false;
    if (m_current.isSuffixUnit() && !(m_lastTaken.isSlice() || m_lastTaken.isSuffixUnit())) return false;
    const ScanBlock bytes = input.readBlock(m_current.offset, m_current.length);
    return bytes.size() == static_cast<std::uint32_t>(m_current.length)
        && hevc::wellFormedUnitBytes({bytes.data(), bytes.size()});
}

bool HEVCAnalyser::pictureMayContinue(const H265Header& record, ScanBuffer& input) const
{
    if (!record.isSlice() && !record.isSuffixUnit()) return true;
    // A unit found at the next two positions: right behind this one, or behind one stray byte.
    const std::uint64_t end = record.offset + static_cast<std::uint64_t>(record.length);
    const ScanBlock next = input.readBlock(end - 1, 2 + kProbeBytes);
    for (std::uint32_t k = 0; k < 2 && k + kProbeBytes <= next.size(); ++k) {
        const std::uint8_t* p = next.data() + k;
        if (!looksLikeRunUnit(p)) continue;
        const std::uint32_t type = (p[5] >> 1) & 0x3F;
        if (H265Header::isSuffixType(type)) return true;
        // A later slice segment of the same picture: same type, not the first segment.
        if (record.isSlice() && type == record.nal_unit_type && k + kProbeBytes < next.size()
            && (next.data()[k + kProbeBytes] & 0x80) == 0)
            return true;
    }
    return false;
}

bool HEVCAnalyser::pictureFollows(const H265Header& record, ScanBuffer& input) const
{
    // Parameter sets, delimiters and SEI in an index (an hvcC among the
    // atoms of another recording) parse as well as real ones; only a
    // picture stored right behind them shows they belong to one.
    constexpr int kMostPrefixUnits = 64;
    const std::int64_t end = dataEnd(input);
    std::int64_t unitEnd = static_cast<std::int64_t>(record.offset) + record.length;
    for (int unit = 0; unit < kMostPrefixUnits; ++unit) {
        // The next length field right behind, or behind one stray byte.
        const ScanBlock next = input.readBlock(static_cast<std::uint64_t>(unitEnd - 1), 1 + kProbeBytes);
        std::uint32_t k = 0;
        while (k < 2 && !(k + kProbeBytes <= next.size() && looksLikeRunUnit(next.data() + k))) ++k;
        if (k == 2) return false;
        const std::uint8_t* p = next.data() + k;
        const std::uint32_t type = (p[5] >> 1) & 0x3F;
        if (H265Header::isSliceType(type)) return true;
        if (!H265Header::isPrefixType(type)) return false;
        unitEnd += k + 4 + readBE32(p + 1);
        if (unitEnd > end) return false;
    }
    return false;
}

bool HEVCAnalyser::startsInsideIndex(ScanBuffer& input)
{
    return holdsIndexAtoms(input, static_cast<std::int64_t>(m_current.offset), m_current.length);
}
