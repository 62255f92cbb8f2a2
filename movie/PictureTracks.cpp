/*
 * Collects the picture tracks that have samples and are not the movie's main video track, with the
 * usual duration and byte total of each.
 */
#include "movie/PictureTracks.h"

#include "movie/SampleTableWalk.h"
#include "qt/fourchar.h"
#include "qt/sample_queries.h"

#include <algorithm>

namespace {

// Enough samples to tell a track's bytes; a table that claims more is not summed further.
constexpr std::uint32_t kSamplesSummed = 100000;

std::uint64_t bytesOf(const QTTrack& track)
{
    std::uint64_t bytes = 0;
    // Samples are numbered from 1. A table claiming 250000 samples is summed over its first 100000
    // only.
    const std::uint32_t last = std::min(track.sampleCount, kSamplesSummed);
    for (std::uint32_t i = 1; i <= last; ++i) bytes += QTGetSampleSize(&track, i);
    return bytes;
}

}  // namespace

std::string PictureTrackFacts::name() const
{
    return "picture track " + std::to_string(referenceTrack + 1) + " '" + fourcharstr(track->format) + "' ("
        + std::to_string(track->width) + "x" + std::to_string(track->height) + ")";
}

std::vector<PictureTrackFacts> otherPictureTracks(const QTFile* file)
{
    std::vector<PictureTrackFacts> found;
    if (!file) return found;
    for (std::uint32_t t = 0; t < file->tracks.size() && t < QT_MAX_TRACKS; ++t) {
        const QTTrack& track = file->tracks[t];
        // The main track is told by its address, so it is skipped at whatever index it stands.
        if (&track == file->videoTrack || !fourchareq(track.handlerType, "vide") || track.sampleCount == 0) continue;
        // The pointer leads into file->tracks, so these facts must not outlive the file.
        found.push_back({t, &track, usualSampleDuration(track), bytesOf(track)});
    }
    return found;
}
