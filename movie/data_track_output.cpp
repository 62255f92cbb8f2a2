// The data tracks of a clip: each data track of the reference whose samples
// were found is written as its own track, with the reference's sample entry,
// handler and timing, never lasting longer than the clip's pictures and one
// chunk of its own; a track of one sample (timecode) keeps the recording's
// sample, or the reference's where it is not found; the others are named,
// with the bytes left out.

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

std::uint32_t clamped(std::uint64_t value)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
}

// How long each of the track's `found` samples lasts: the reference's
// duration, unless they would then last longer than the pictures (`span`, in
// the track's units) and a chunk of the track; a track of one sample lasts
// no longer than the pictures.
std::uint32_t fittedDuration(const DataTrackFacts& facts, std::uint64_t found, std::uint64_t span)
{
    const std::uint64_t duration = facts.sampleDuration;
    if (span == 0 || found == 0) return facts.sampleDuration;
    if (facts.samples == 1) return clamped(std::max<std::uint64_t>(std::min(duration, span), 1));
    const std::uint64_t allowed = span + duration * std::max<std::uint32_t>(facts.largestChunk, 1);
    if (found * duration <= allowed) return facts.sampleDuration;
    return clamped(std::max<std::uint64_t>(span / found, 1));
}

}  // namespace

void OutputMovie::create_data_tracks()
{
    m_clipDataTracks.clear();
    if (!clipFile || !refFile) return;
    const std::vector<DataTrackFacts>& tracks = refFile->getDataTracks();
    m_clipDataTracks.assign(tracks.size(), nullptr);
    const std::uint64_t pictures = videoSamplesOf(samples);
    const std::uint64_t picturesUnits = pictures * static_cast<std::uint64_t>(std::max(video.frameDuration, 0));
    const auto videoTimescale = static_cast<std::uint64_t>(std::max(video.timescale, 0));
    const QTTrack* refVideo = refFile->getVideoTrack();
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const DataTrackFacts& facts = tracks[k];
        const std::uint64_t span = scaled(picturesUnits, facts.timescale, videoTimescale);
        if (!facts.onlySample.empty()) {
            // One sample for the whole clip: as long as its pictures.
            m_clipDataTracks[k] = QTAddDataTrack(clipFile, *facts.track, clamped(span));
            if (m_clipDataTracks[k]) m_clipDataTracks[k]->mediaTimescale = facts.timescale;
            continue;
        }
        const std::uint64_t found = samplesOfTrack(samples, k);
        const std::uint64_t expected = refVideo ? scaled(facts.samples, pictures, refVideo->sampleCount) : 0;
        if (found > 0 && facts.leftOut.empty()) {
            m_clipDataTracks[k] = QTAddDataTrack(clipFile, *facts.track, fittedDuration(facts, found, span));
            if (m_clipDataTracks[k]) m_clipDataTracks[k]->mediaTimescale = facts.timescale;
            // Fewer than the pictures' share, by more than a chunk's rounding.
            if (found * 10 + 10 < expected * 9)
                VANTREL_LOG(Logger::WARNING, "data " << facts.name() << " is kept with " << found << " samples, where "
                                                     << pictures << " pictures have about " << expected
                                                     << " in the reference: the others are not in the recording or "
                                                        "not told apart, and are left out");
            continue;
        }
        const std::uint64_t leftOut = refVideo ? scaled(facts.bytes, pictures, refVideo->sampleCount) : 0;
        const std::string why = !facts.leftOut.empty() ? facts.leftOut
            : facts.lookedFor()                         ? "none of its samples was found"
                                                        : "its samples cannot be told apart from the sound";
        VANTREL_LOG(Logger::WARNING, "data " << facts.name() << " is not kept: " << why << "; "
                                             << (leftOut > 0 ? "about " + std::to_string(leftOut) + " bytes of it" : "its bytes")
                                             << " left out");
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
