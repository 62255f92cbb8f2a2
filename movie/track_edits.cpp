// Each track of a clip is edited as its reference track is: the empty edits
// that delay it (sound that starts after the pictures), then its media from
// where the reference's starts (past an encoder's priming), as long as the
// media recovered, which the clip's close tells. The first picture track's
// media starts at its own first composed picture, also told at close.

#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "qt/records.h"

namespace {

constexpr std::uint32_t kEmptyEdit = UINT32_MAX;

// value × to / from, rounded down; none when it does not fit 32 bits.
bool rescaled(std::uint32_t value, std::uint32_t to, std::uint32_t from, std::uint32_t& result)
{
    if (from == 0) return false;
    const std::uint64_t scaled = std::uint64_t{value} * to / from;
    result = static_cast<std::uint32_t>(scaled);
    return scaled < kEmptyEdit;
}

bool append(QTTrack& track, std::uint32_t duration, std::uint32_t mediaTime)
{
    QTElstEntry* entry = growElst(&track);
    if (entry) *entry = {duration, mediaTime, 1.0};
    return entry != nullptr;
}

void carryTrackEdits(QTTrack& track, const QTTrack& reference, std::uint32_t movieScale, std::uint32_t refMovieScale,
    bool firstPictures)
{
    track.elstCount = 0;
    std::uint32_t i = 0;
    for (; i < reference.elstCount && reference.elst[i].mediaTime == kEmptyEdit; ++i) {
        std::uint32_t delay = 0;
        if (rescaled(reference.elst[i].trackDuration, movieScale, refMovieScale, delay) && delay > 0)
            append(track, delay, kEmptyEdit);
    }
    if (firstPictures || i == reference.elstCount) return;
    std::uint32_t start = 0;
    if (!rescaled(reference.elst[i].mediaTime, track.mediaTimescale, reference.mediaTimescale, start)) start = 0;
    // Its length is known when the clip is closed.
    append(track, 0, start);
}

}  // namespace

void OutputMovie::carryEdits()
{
    if (!clipFile || !refFile || !refFile->isOpen()) return;
    for (const TrackOrigin& origin : clipTrackOrigins())
        carryTrackEdits(*origin.clip, *origin.reference, clipFile->movieTimescale, refFile->file->movieTimescale,
            origin.clip == clipFile->videoTrack);
}
