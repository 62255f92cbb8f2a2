#include "analysers/video/AVC1Analyser.h"

#include "analysers/ScanInfo.h"
#include "core/logging.h"

#include <algorithm>

// Under option "single" a slice joins a run only when its header fits the
// slices seen so far: it starts a picture, uses PPS 0, continues the frame
// numbering and is of a type and size that the recording (or the
// reference) has shown before.
namespace {
constexpr std::uint32_t kMaxFrameNumStep = 4;
constexpr std::uint32_t kSlicesBeforeTypesAreKnown = 8;
constexpr std::uint32_t kSlicesBeforeLengthsAreKnown = 3;
// A reference of so many pictures has shown every slice type its camera writes.
constexpr std::uint64_t kReferencePicturesShowingTypes = 8;

// H.264 7.4.3: an IDR picture holds I or SI slices only.
bool fitsUnitType(const SliceHeaderInfo& slice)
{
    const std::uint32_t st = slice.slice_type % 5;
    return slice.nal_unit_type != 5 || st == 2 || st == 4;
}
}

bool AVC1Analyser::frameNumFollows(std::uint32_t frameNum) const
{
    if (frameNum == m_prevFrameNum) return true;
    if (m_prevFrameNum < frameNum && frameNum - m_prevFrameNum < kMaxFrameNumStep) return true;
    if (frameNum > 1) return false;
    const std::uint32_t maxFrameNum = 1u << ((m_nalDecoder.log2_max_frame_num_minus4 + 4) & 31);
    return !m_settings.strictfnc || m_acceptedSlices == 0 || m_prevFrameNum + 1 == maxFrameNum;
}

bool AVC1Analyser::sliceTypeAcceptable(std::uint32_t st, std::uint32_t length) const
{
    const bool unseen = m_sliceTypeCount[st] == 0 && !m_refSlices.holdsSliceType(st);
    if (m_acceptedSlices >= kSlicesBeforeTypesAreKnown && unseen) return false;
    // Noise reads as slices of every type; the reference's pictures hold only the camera's.
    if (m_refSlices.samples >= kReferencePicturesShowingTypes && !m_refSlices.holdsSliceType(st)) return false;
    if (st == 0 && unseen && (m_sliceTypeCount[7] > 0 || m_sliceTypeCount[5] > 0)) return false;
    if (m_sliceTypeCount[st] > kSlicesBeforeLengthsAreKnown
        && (length / 3 > m_sliceTypeAvgLen[st] || length * 10ull < m_sliceTypeAvgLen[st]))
        VANTREL_LOG(Logger::DEBUG, "PRECHECK > slice_type " << st << " average length fail - " << length << " vs. "
                                                            << m_sliceTypeAvgLen[st] << "avg");
    if (st == 4 && m_sliceTypeCount[7] > 1) {
        VANTREL_LOG(Logger::DEBUG, "PRECHECK > slice_type incompatibility fail " << st << " vs. 7");
        return false;
    }
    // A first picture that is P or B refers to pictures that are not there:
    // nothing decodes it, and noise reads as one far more often than as I.
    if (st % 5 <= 1 && m_acceptedSlices == 0) {
        VANTREL_LOG(Logger::DEBUG, "PRECHECK > slice_type " << st << " FAIL");
        return false;
    }
    if (length > m_checkedSliceLength) {
        VANTREL_LOG(Logger::DEBUG, "PRECHECK > slice_type " << st << " SIZE FAIL");
        return false;
    }
    return true;
}

void AVC1Analyser::countSlice(std::uint32_t st, std::uint32_t length, std::uint32_t frameNum)
{
    m_prevFrameNum = frameNum;
    ++m_acceptedSlices;
    m_longestCheckedSlice = std::max(m_longestCheckedSlice, length);
    const std::uint32_t count = ++m_sliceTypeCount[st];
    const std::uint64_t total = static_cast<std::uint64_t>(m_sliceTypeAvgLen[st]) * (count - 1) + length;
    m_sliceTypeAvgLen[st] = count == 1 ? length : static_cast<std::uint32_t>(total / count);
    VANTREL_LOG(Logger::DEBUG, "PRECHECK (" << m_nalDecoder.pic_order_cnt_type << ") > slice_type: " << st);
    VANTREL_LOG(Logger::DEBUG, "PRECHECK > lenght: " << length);
    VANTREL_LOG(Logger::DEBUG, "PRECHECK > frame_num: " << frameNum << "/"
                                                        << (m_nalDecoder.log2_max_frame_num_minus4 + 4) << "bit");
}

bool AVC1Analyser::precheck(const SliceHeaderInfo& slice, std::uint32_t length)
{
    const std::uint32_t st = slice.slice_type; // below 11: checkSliceHeader refuses the rest
    const bool acceptable = sliceTypeAcceptable(st, length);
    const bool passes = slice.first_mb_in_slice == 0 && slice.pic_parameter_set_id == 0
        && frameNumFollows(slice.frame_num) && fitsUnitType(slice) && acceptable;
    if (passes) {
        countSlice(st, length, slice.frame_num);
        return true;
    }
    VANTREL_LOG(Logger::DEBUG, "PRECHECK FAILURE - st = " << st << ", fmb = " << slice.first_mb_in_slice << ", ppsi ="
                                                          << slice.pic_parameter_set_id << ", frame " << slice.frame_num
                                                          << " vs " << m_prevFrameNum);
    return false;
}
