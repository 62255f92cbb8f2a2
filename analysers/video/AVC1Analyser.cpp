#include "analysers/video/AVC1Analyser.h"

#include "analysers/audio/gap/IndexAtoms.h"

#include "analysers/ScanInfo.h"
#include "core/byte_helpers.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <algorithm>

namespace {
void logAacFrame(std::int64_t offset, std::int64_t size)
{
    VANTREL_LOG(Logger::INFO, "AAC   at " << offset << "  size=" << size);
}

// One walk a gap: a run never starts inside one of its frames.
const AacGapRules kAacGaps{AacWalkAhead::Video::H264, false, logAacFrame, false};
}

AVC1Analyser::AVC1Analyser(OutputMovie* movie, ScanView scan)
    : StreamAnalyser(movie, scan)
    , m_audioChunkSize(movie->refFile != nullptr ? movie->refFile->getAudioChunksSizeAll() : 0)
    , m_sliceLengthLimit(scan.settings.limits.avcSliceLength)
    , m_checkedSliceLength(scan.settings.limits.avcCheckedSliceLength)
    , m_refSlices(movie->refFile != nullptr ? movie->refFile->getH264Slices() : SliceShape{})
    , m_timing(*movie, m_refSlices.orderCountStep)
    , m_aacAudio(*movie, scan.settings, kAacGaps)
    , m_wholeAudio(*movie)
    , m_tracksAudio(*movie, scan.settings, m_aacAudio)
    , m_dataGaps(*movie)
{
    m_aacAudio.followRuns(m_sliceLengthLimit, m_settings.single);
}

bool AVC1Analyser::classMatches() const
{
    return m_movie->video.videoClass.admits(CodecFamily::Avc);
}

bool AVC1Analyser::isActive()
{
    return classMatches();
}

bool AVC1Analyser::probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    (void)offset;
    if (available < avc1::unitProbeBytes) return false;
    // The byte test first: it is what rules out nearly every position.
    return isPlausibleNal(window[4], readBE32(window), m_sliceLengthLimit) && classMatches();
}

std::uint32_t AVC1Analyser::nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
    std::uint32_t available)
{
    (void)offset;
    if (!classMatches()) return count;
    return avc1::firstPlausibleUnit(window, count, available, m_sliceLengthLimit);
}

void AVC1Analyser::loadRefParameterSets()
{
    const QTAvcConfig& avcC = m_movie->video.avcC;
    const std::span<const std::uint8_t> sps = slotBytes(avcC.sps[0], avcC.spsLength[0]);
    m_nalDecoder.decode(sps.data(), static_cast<std::uint32_t>(sps.size()));
    // The picture parameter set says whether frames carry the bottom field's
    // order count: without it an interlaced frame is timed by its top field.
    if (avcC.ppsCount == 0 || avcC.ppsLength[0] == 0) return;
    const std::span<const std::uint8_t> pps = slotBytes(avcC.pps[0], avcC.ppsLength[0]);
    m_nalDecoder.decode(pps.data(), static_cast<std::uint32_t>(pps.size()));
}

bool AVC1Analyser::analyse(std::int64_t offset, ScanBuffer& input)
{
    m_tookRun = false;
    const std::vector<NalUnit> run = collectRun(offset, input);
    if (run.empty()) return false;
    // Another recording's index, read from its header (looked for only
    // behind a run that is taken: the search reads the gap in front).
    const std::int64_t start = run.front().offset;
    if (liesInIndex(input, std::max(m_state.lastVideoEnd, start - indexReach), start)) {
        VANTREL_LOG(Logger::DEBUG, "AVC1  run at " << start << " lies inside an index: not taken");
        return false;
    }
    m_tookRun = true;
    return takeRun(offset, run, input);
}
