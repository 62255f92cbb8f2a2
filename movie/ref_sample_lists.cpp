// The reference's own samples, in the form the analysers report theirs, for
// verifying and simulating a scan.

#include "core/logging.h"
#include "movie/RefFile.h"
#include "movie/SampleTableWalk.h"
#include "qt/sample_queries.h"

#include <algorithm>
#include <iomanip>

namespace {

constexpr std::size_t loggedSamples = 30;
// Far more samples than any reference clip holds; a table that claims more
// must not cost the memory of its claim.
constexpr std::uint64_t listedSampleLimit = 2000000;

// Bounds of a sample list: the track's sample count, the entries the size
// table really holds, and the bytes of the file. Listed samples never hold
// more bytes than the file, as samples of a real movie do not overlap.
class SampleListBounds {
public:
    SampleListBounds(const QTTrack& track, std::uint64_t fileSize)
        : m_samples(listedSamples(track))
        , m_fileSize(fileSize)
    {
    }
    std::uint64_t lastSample() const { return m_samples; }
    bool take(std::uint64_t offset, std::uint64_t size)
    {
        if (m_listed == listedSampleLimit) {
            VANTREL_LOG(Logger::WARNING, "reffile sample list cut at " << listedSampleLimit << " samples");
            return false;
        }
        ++m_listed;
        if (offset > m_fileSize || size > m_fileSize - offset || size > m_fileSize - m_listedBytes) {
            VANTREL_LOG(Logger::WARNING, "reffile sample at " << offset << " with " << size
                                                              << " bytes lies beyond the file: list ends here");
            return false;
        }
        m_listedBytes += size;
        return true;
    }

private:
    std::uint64_t m_samples;
    std::uint64_t m_fileSize;
    std::uint64_t m_listedBytes = 0;
    std::uint64_t m_listed = 0;
};

void logAudioSample(const std::vector<Sample>& list, std::uint64_t offset, std::uint32_t size)
{
    if (list.size() < loggedSamples)
        VANTREL_LOG(Logger::INFO, "QT audio sample " << std::setw(10) << offset << " size " << std::setw(10)
                                                     << static_cast<std::int32_t>(size));
}

}  // namespace

void RefFile::collectSamples()
{
    videoSamples.clear();
    audioSamples.clear();
    otherAudioSamples.clear();
    if (!isOpen()) return;
    const std::uint64_t fileSize = movieFileSize();
    if (const QTTrack* track = getVideoTrack()) collectVideoSamples(track, fileSize);
    // The first track's samples are shared out as a scan's are (-1).
    if (const QTTrack* track = getAudioTrack(0)) collectAudioSamples(track, -1, fileSize, audioSamples);
    for (std::int32_t i = 1; const QTTrack* track = getAudioTrack(i); ++i)
        collectAudioSamples(track, i, fileSize, otherAudioSamples);
    VANTREL_LOG(Logger::NOTICE, "---------reffile collect samples complete (output may be incomplete!)----------");
}

void RefFile::collectVideoSamples(const QTTrack* track, std::uint64_t fileSize)
{
    SampleListBounds bounds(*track, fileSize);
    SampleOffsetWalk offsets(track);
    CompositionOffsetWalk compositionOffsets(track);
    SyncSampleWalk syncSamples(track);
    for (std::uint64_t i = 1; i <= bounds.lastSample(); ++i) {
        const std::uint64_t offset = offsets.offsetOf(i);
        if (offset == 0) return;
        const std::uint32_t size = QTGetSampleSize(track, static_cast<std::uint32_t>(i));
        const std::int32_t compofs = compositionOffsets.offsetOf(i);
        if (!bounds.take(offset, size)) return;
        if (videoSamples.size() < loggedSamples)
            VANTREL_LOG(Logger::INFO, "QT video sample " << std::setw(10) << offset << " size " << std::setw(10)
                                                         << static_cast<std::int32_t>(size) << " compofs "
                                                         << std::setw(8) << compofs);
        videoSamples.emplace_back(offset, size, Sample::Video, static_cast<std::uint32_t>(compofs)).key =
            syncSamples.isSync(i);
    }
}

// Per-sample sizes give one record per sample; a uniform size (PCM) one
// record per chunk.
void RefFile::collectAudioSamples(const QTTrack* track, std::int32_t trackIndex, std::uint64_t fileSize,
                                  std::vector<Sample>& list)
{
    SampleListBounds bounds(*track, fileSize);
    SampleOffsetWalk offsets(track);
    SamplesPerChunkWalk chunks(track);
    std::uint64_t i = 1;
    for (std::uint64_t chunk = 1; i <= bounds.lastSample(); ++chunk) {
        std::uint64_t count = chunks.samplesPerChunk(chunk);
        if (count == 0) return;
        count = std::min(count, bounds.lastSample() - i + 1);
        if (track->fixedSampleSize != 0) {
            const std::uint64_t offset = offsets.offsetOf(i);
            const std::uint64_t bytes = std::uint64_t{track->fixedSampleSize} * count;
            if (offset == 0 || bytes > UINT32_MAX || !bounds.take(offset, bytes)) return;
            logAudioSample(list, offset, static_cast<std::uint32_t>(bytes));
            list.emplace_back(offset, static_cast<std::uint32_t>(bytes), Sample::Audio, 0).track = trackIndex;
            i += count;
            continue;
        }
        for (const std::uint64_t last = i + count; i < last; ++i) {
            const std::uint64_t offset = offsets.offsetOf(i);
            const std::uint32_t size = QTGetSampleSize(track, static_cast<std::uint32_t>(i));
            if (offset == 0 || !bounds.take(offset, size)) return;
            logAudioSample(list, offset, size);
            list.emplace_back(offset, size, Sample::Audio, 0).track = trackIndex;
        }
    }
}
