// Pictures of the reference's picture tracks after the first (a still, a
// depth map) are told from the first track's by what their sample entries
// fix: the picture size their SPS declare, and the parameter sets their
// slices parse against.

#include "analysers/video/HEVCAnalyser.h"

#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "h265/HevcUtils.h"
#include "movie/HevcParameterSets.h"
#include "movie/OutputMovie.h"
#include "movie/PictureTracks.h"
#include "movie/RefFile.h"

namespace {

// The H.265 unit type of a sequence parameter set.
constexpr std::uint32_t kSpsUnit = 33;

// Only the luma width and height are compared, over the SPS the reader holds. The ids play no
// part, because separate tracks may number their sets alike.
bool declaresSize(const HevcReader& reader, const HEVC::SPS& sps)
{
    for (const auto& [id, known] : reader.m_spsMap)
        if (known && known->pic_width_in_luma_samples == sps.pic_width_in_luma_samples
            && known->pic_height_in_luma_samples == sps.pic_height_in_luma_samples)
            return true;
    return false;
}

} // namespace

// A track's place in m_trackReaders is the number pictureTrack carries; -1 stands for the first
// track, which m_reader serves. Without a reference the list stays empty and pictureTrackOfCurrent
// answers -1.
void HEVCAnalyser::loadPictureTracks()
{
    m_trackReaders.clear();
    m_prefixTrack = -1;
    if (!m_movie->refFile) return;
    for (const PictureTrackFacts& facts : otherPictureTracks(m_movie->refFile->file)) {
        auto reader = std::make_unique<HevcReader>();
        HevcUtils::load_ref_nals(*reader, hevcParameterSets(facts.track->hvcC));
        m_trackReaders.push_back(std::move(reader));
    }
}

std::int32_t HEVCAnalyser::trackOfSize(const HEVC::SPS& sps) const
{
    // The first track wins a size it shares. With 1920x1080 in m_reader and in reader 0, and
    // 640x480 in reader 1, the two sizes give -1 and 1.
    if (declaresSize(m_reader, sps)) return -1;
    for (std::size_t k = 0; k < m_trackReaders.size(); ++k)
        if (declaresSize(*m_trackReaders[k], sps)) return static_cast<std::int32_t>(k);
    return -1;
}

std::shared_ptr<HEVC::NALUnit> HEVCAnalyser::parseSlice(ScanBuffer& input)
{
    // A slice is parsed up to the end of its header, which lies far inside this.
    constexpr std::int64_t sliceHeaderBytes = 0x10000;
    // An SPS noted in front of a gap says nothing about the run behind it.
    const std::int32_t named = m_current.isRunStart ? -1 : m_prefixTrack;
    const auto parsedWith = [&](std::int32_t track) {
        HevcReader& reader = track < 0 ? m_reader : *m_trackReaders[static_cast<std::size_t>(track)];
        std::shared_ptr<HEVC::NALUnit> unit = m_current.getNalUnit(input, reader, true, sliceHeaderBytes);
        // Set on success only, so a failed try leaves the track number as it was.
        if (unit) m_current.pictureTrack = track;
        return unit;
    };
    if (named >= 0)
        if (auto unit = parsedWith(named)) return unit;
    // The first reader that parses the header wins, so the order counts: with three readers and
    // track 1 named, it is 1, the first track, 0, 2.
    if (auto unit = parsedWith(-1)) return unit;
    for (std::size_t k = 0; k < m_trackReaders.size(); ++k)
        if (static_cast<std::int32_t>(k) != named)
            if (auto unit = parsedWith(static_cast<std::int32_t>(k))) return unit;
    return nullptr;
}

std::int32_t HEVCAnalyser::pictureTrackOfCurrent() const
{
    if (m_trackReaders.empty()) return -1;
    const std::int32_t prefixTrack = m_current.isRunStart ? -1 : m_prefixTrack;
    // Tested before the other prefix units, since an SPS names a track by its own size instead of
    // inheriting the one noted earlier.
    if (m_current.nal_unit_type == kSpsUnit) {
        const auto sps = std::dynamic_pointer_cast<HEVC::SPS>(m_current.getCachedNalUnit());
        return sps ? trackOfSize(*sps) : -1;
    }
    if (m_current.isPrefixUnit()) return prefixTrack;
    const bool followsPicture = !m_current.isRunStart && (m_lastTaken.isSlice() || m_lastTaken.isSuffixUnit());
    const std::shared_ptr<HEVC::Slice> slice = m_current.getSlice();
    // A unit without a parsed slice header can only inherit the track of the picture it directly
    // follows.
    if (!slice) return followsPicture ? m_lastTaken.pictureTrack : -1;
    // The SPS in front outranks the parse result, as a header may parse against the sets of
    // several tracks. Later segments stay with their picture instead.
    if (slice->first_slice_segment_in_pic_flag) return prefixTrack >= 0 ? prefixTrack : m_current.pictureTrack;
    return followsPicture ? m_lastTaken.pictureTrack : m_current.pictureTrack;
}

void HEVCAnalyser::notePrefixTrack(const H265Header& record)
{
    // Cleared before the SPS test, so that an SPS opening a run still counts. The track then lasts
    // through further prefix units until another kind of unit is taken.
    if (record.isRunStart) m_prefixTrack = -1;
    if (record.nal_unit_type == kSpsUnit) m_prefixTrack = record.pictureTrack;
    else if (!record.isPrefixUnit()) m_prefixTrack = -1;
}

void HEVCAnalyser::clearPictureTrackErrors()
{
    for (const std::unique_ptr<HevcReader>& reader : m_trackReaders) reader->m_errors.clear();
}

void HEVCAnalyser::emitOtherTrackPicture(ScanBuffer& input, const H265Header& firstSlice, std::uint64_t end)
{
    const std::uint64_t length = end - m_sampleStart;
    m_movie->add_picture_sample(input, m_sampleStart, static_cast<std::int32_t>(length), firstSlice.pictureTrack,
                                firstSlice.isIrap());
    m_state.lastVideoEnd = static_cast<std::int64_t>(end);
    VANTREL_LOG(Logger::INFO, "Video_Sample ofs=$" << std::hex << m_sampleStart << " len=$" << length << std::dec
                                                   << " of picture track index " << firstSlice.pictureTrack);
}
