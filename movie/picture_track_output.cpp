// The picture tracks of a clip after its first: each picture track of the
// reference after the first of which pictures were found is written as its
// own track, with the reference's sample entry, handler and timing; the
// others are named, with their bytes left out.

#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/PictureTracks.h"
#include "movie/RefFile.h"
#include "qt/records.h"
#include "qt/write.h"

#include <algorithm>

namespace {

bool holdsPicturesOf(const std::vector<Sample>& samples, std::size_t track)
{
    return std::any_of(samples.begin(), samples.end(), [track](const Sample& s) {
        return s.type == Sample::Picture && s.track == static_cast<std::int32_t>(track);
    });
}

// A track like the reference's: its sample entry whole, its size, language and handler name.
QTTrack* addPictureTrack(QTFile* file, const PictureTrackFacts& facts)
{
    const QTTrack& like = *facts.track;
    QTTrack* track = QTAddDataTrack(file, like, facts.sampleDuration);
    if (!track) return nullptr;
    track->width = like.width;
    track->height = like.height;
    QTSetTrackMeta(track, like.esds.data(), static_cast<std::int32_t>(like.esdsLength), like.avcC, like.hvcC);
    track->entryExtensions = like.entryExtensions;
    track->language = like.language;
    track->handlerName = like.handlerName;
    std::copy(std::begin(like.matrix), std::end(like.matrix), std::begin(track->matrix));
    return track;
}

}  // namespace

void OutputMovie::add_picture_sample(ScanBuffer& input, std::uint64_t offset, std::int32_t size,
    std::int32_t pictureTrack, bool key)
{
    if (!acceptedSize(size, input) || !readable(input, offset, size, "picture")) return;
    const std::uint32_t admitted = admit(offset, static_cast<std::uint32_t>(size), Sample::Picture);
    // A picture is whole or not at all.
    if (admitted < static_cast<std::uint32_t>(size)) return;
    appendSample(offset, admitted, Sample::Picture, 0, pictureTrack, key);
}

void OutputMovie::create_picture_tracks()
{
    m_clipPictureTracks.clear();
    if (!clipFile || !refFile) return;
    const std::vector<PictureTrackFacts> tracks = otherPictureTracks(refFile->file);
    m_clipPictureTracks.assign(tracks.size(), nullptr);
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        if (holdsPicturesOf(samples, k)) {
            m_clipPictureTracks[k] = addPictureTrack(clipFile, tracks[k]);
            continue;
        }
        VANTREL_LOG(Logger::WARNING, tracks[k].name() << " is not kept: none of its pictures was found; "
                                                      << tracks[k].bytes << " bytes of it in the reference");
    }
}
