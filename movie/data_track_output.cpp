// The data tracks of a clip: each data track of the reference whose samples
// were found is written as its own track, with the reference's sample entry,
// handler and timing; a track of one sample (timecode) keeps the
// recording's sample, or the reference's where it is not found; the others
// are named, with the bytes left out.

#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "qt/records.h"
#include "qt/write.h"

#include <algorithm>

namespace {

std::uint64_t videoSamplesOf(const std::vector<Sample>& samples)
{
    return static_cast<std::uint64_t>(std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.isVideo(); }));
}

std::uint64_t samplesOfTrack(const std::vector<Sample>& samples, std::size_t track)
{
    return static_cast<std::uint64_t>(std::count_if(samples.begin(), samples.end(), [track](const Sample& s) {
        return s.type == Sample::Meta && s.track == static_cast<std::int32_t>(track);
    }));
}

// A scaled 64-bit product, rounded down; 0 when the divisor is.
std::uint64_t scaled(std::uint64_t value, std::uint64_t times, std::uint64_t over)
{
    if (over == 0) return 0;
    const unsigned __int128 product = static_cast<unsigned __int128>(value) * times / over;
    return product > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(product);
}

}  // namespace

void OutputMovie::create_data_tracks()
{
    m_clipDataTracks.clear();
    if (!clipFile || !refFile) return;
    const std::vector<DataTrackFacts>& tracks = refFile->getDataTracks();
    m_clipDataTracks.assign(tracks.size(), nullptr);
    const std::uint64_t pictures = videoSamplesOf(samples);
    const QTTrack* refVideo = refFile->getVideoTrack();
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const DataTrackFacts& facts = tracks[k];
        if (!facts.onlySample.empty()) {
            // One sample for the whole clip: as long as its pictures.
            const std::uint64_t span = scaled(pictures * static_cast<std::uint64_t>(std::max(video.frameDuration, 0)),
                                              facts.track->mediaTimescale, static_cast<std::uint64_t>(std::max(video.timescale, 0)));
            m_clipDataTracks[k] = QTAddDataTrack(clipFile, *facts.track, static_cast<std::uint32_t>(std::min<std::uint64_t>(span, UINT32_MAX)));
            continue;
        }
        if (samplesOfTrack(samples, k) > 0) {
            m_clipDataTracks[k] = QTAddDataTrack(clipFile, *facts.track, facts.sampleDuration);
            continue;
        }
        const std::uint64_t leftOut = refVideo ? scaled(facts.bytes, pictures, refVideo->sampleCount) : 0;
        VANTREL_LOG(Logger::WARNING, "data " << facts.name() << " is not kept: "
                                             << (facts.rule ? "none of its samples was found"
                                                            : "its samples cannot be told apart from the sound")
                                             << "; about " << leftOut << " bytes of it left out");
    }
}

void OutputMovie::dumpKeptDataSamples(PieceReader& reader)
{
    if (!clipFile || !refFile) return;
    const std::vector<DataTrackFacts>& tracks = refFile->getDataTracks();
    for (std::size_t k = 0; k < tracks.size() && k < m_clipDataTracks.size(); ++k) {
        if (tracks[k].onlySample.empty() || !m_clipDataTracks[k] || m_clipDataTracks[k]->sampleDuration == 0) continue;
        const std::vector<std::uint8_t> kept = clipTimecodeSample(tracks[k], reader);
        QTAddSamples(clipFile, m_clipDataTracks[k], kept.data(), static_cast<std::uint32_t>(kept.size()), 0);
    }
}
