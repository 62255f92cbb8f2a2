// The tracks of a new clip: one video track, then the audio tracks, all
// described by the merged parameters.

#include "core/logging.h"
#include "movie/EntryExtensions.h"
#include "movie/OutputMovie.h"
#include "movie/PictureTracks.h"
#include "movie/RefFile.h"
#include "movie/VideoClass.h"
#include "qt/codec_table.h"
#include "qt/records.h"
#include "qt/write.h"

#include <algorithm>
#include <span>

namespace {

// Whether the track describes its samples as the reference track does:
// the same codec and setup, so that the reference's whole sample entry is
// theirs. A field the recording or a mended fact changed is written anew.
bool describedAsReference(const QTTrack& track, const QTTrack& reference)
{
    if (track.format != reference.format || track.esdsLength != reference.esdsLength ||
        !std::ranges::equal(slotBytes(track.esds, track.esdsLength), slotBytes(reference.esds, reference.esdsLength)))
        return false;
    if (fourchareq(track.handlerType, "vide"))
        return track.width == reference.width && track.height == reference.height && track.avcC == reference.avcC &&
               track.hvcC == reference.hvcC;
    return track.channels == reference.channels && track.sampleRate == reference.sampleRate &&
           track.sampleBits == reference.sampleBits && track.endian == reference.endian;
}

// Whether a sample-entry extension of the reference describes a track
// written anew: not for another codec or picture size, and a channel layout
// not for another channel count.
bool describes(const QTRawAtom& extension, const QTTrack& track, const QTTrack& reference)
{
    if (track.format != reference.format) return false;
    if (fourchareq(track.handlerType, "vide")) return track.width == reference.width && track.height == reference.height;
    return !fourchareq(extension.type, "chan") || track.channels == reference.channels;
}

// Whether an extension may be written, told once per clip when it may not.
bool admitted(ExtensionJudge& judge, const QTTrack& reference, QTFOURCHAR type, std::span<const std::uint8_t> atom)
{
    const std::string fault = judge.fault(type, atom);
    if (fault.empty()) return true;
    const std::string format = fourcharstr(reference.format);
    VANTREL_LOG(Logger::WARNING, "reference track " << reference.id << " ('" << format << "'): its sample entry's '"
                                     << fourcharstr(type) << "' " << fault << ": left out");
    return false;
}

// What the reference says of a track like this one: its language, its
// handler's name, its aperture and its sample entry, whole where the track
// is described as the reference's is, else the extensions that describe it.
void carryDescription(QTTrack* track, const QTTrack* reference)
{
    if (!track || !reference) return;
    track->language = reference->language;
    track->handlerName = reference->handlerName;
    track->entryExtensions.clear();
    track->sampleEntry = {};
    if (track->format == reference->format && track->width == reference->width && track->height == reference->height)
        track->apertures = reference->apertures;
    ExtensionJudge judge(fourchareq(track->handlerType, "vide"));
    if (describedAsReference(*track, *reference)) {
        track->sampleEntry = entryKeeping(reference->sampleEntry, [&](const QTEntryChild& child) {
            return admitted(judge, *reference, child.type,
                std::span(reference->sampleEntry.bytes).subspan(child.offset, child.size));
        });
        if (!reference->sampleEntry.bytes.empty()) return;
    }
    for (const QTRawAtom& extension : reference->entryExtensions) {
        if (!describes(extension, *track, *reference)) continue;
        std::vector<std::uint8_t> atom = {static_cast<std::uint8_t>(extension.size >> 24),
            static_cast<std::uint8_t>(extension.size >> 16), static_cast<std::uint8_t>(extension.size >> 8),
            static_cast<std::uint8_t>(extension.size)};
        atom.insert(atom.end(), extension.type.bytes, extension.type.bytes + 4);
        atom.insert(atom.end(), extension.data.begin(), extension.data.end());
        if (admitted(judge, *reference, extension.type, atom)) track->entryExtensions.push_back(extension);
    }
}

void carryAudioSetup(QTTrack* track, const QTTrack* reference)
{
    if (!track || !reference) return;
    track->endian = reference->endian;
    track->damr = reference->damr;
    carryDescription(track, reference);
}

}  // namespace

void OutputMovie::create_video_track()
{
    if (!clipFile) return;
    // A video track of no picture makes players refuse the whole movie.
    if (videoBytes == 0) {
        VANTREL_LOG(Logger::WARNING, "the reference has no video: " << outputName << " holds sound alone");
        return;
    }
    VANTREL_LOG(Logger::DEBUG, "create_video_track");
    VANTREL_LOG(Logger::DEBUG, "***" << video.codec);
    QTTrack* track = QTAddVideoTrack(clipFile, video.codec.c_str(), static_cast<std::uint32_t>(video.timescale),
                                     static_cast<std::uint32_t>(video.width), static_cast<std::uint32_t>(video.height),
                                     video.fps.value());
    // The merged duration is exact; the library's quotient of a rate may not be.
    if (track && video.frameDuration > 0) track->sampleDuration = static_cast<std::uint32_t>(video.frameDuration);
    QTSetTrackMeta(track, video.esds, video.esdsLength, video.avcC, video.hvcC);
    carryDescription(track, refFile ? refFile->getVideoTrack() : nullptr);
}

void OutputMovie::create_audio_tracks()
{
    if (!clipFile) return;
    VANTREL_LOG(Logger::DEBUG, "create_audio_tracks");
    m_clipAudioTracks.clear();
    createFirstCodecTracks();
    createOwnCodecTracks();
}

std::int64_t OutputMovie::audioBytesOfTracks(std::int32_t first, std::int32_t last) const
{
    std::int64_t bytes = 0;
    for (const Sample& sample : samples)
        if (sample.isAudio() && sample.track >= first && sample.track < last) bytes += sample.size;
    return bytes;
}

void OutputMovie::createFirstCodecTracks()
{
    // Past the library's track limit every further track is refused anyway;
    // a huge count from the command line must not print a line per track.
    const std::int32_t tracks = std::min<std::int32_t>(audio.tracks, QT_MAX_TRACKS);
    // A track of no channels makes the whole movie unreadable to players,
    // and so does an empty one ("Too many packets buffered"): with no sound
    // found there is nothing to lose by leaving them out.
    if (tracks > 0 && audioBytes == audioBytesOfTracks(tracks, QT_MAX_TRACKS)) {
        if (audio.channels <= 0)
            VANTREL_LOG(Logger::WARNING, "no audio found and no audio channel count known: the movie has no audio track");
        for (std::int32_t i = 0; i < tracks && audio.channels > 0; ++i)
            VANTREL_LOG(Logger::WARNING, "audio track " << i + 1 << " (" << audio.codec
                                                        << "): no sound of it was found: the movie has no such track");
        m_clipAudioTracks.assign(static_cast<std::size_t>(tracks), nullptr);
        return;
    }
    const auto refTrack = [this](std::int32_t i) -> QTTrack* { return refFile ? refFile->getAudioTrack(i) : nullptr; };
    if (!refTrack(0) && isPcmCodec(audio.codec)) {
        audioSampleDuration = 1;
        audioFixedSampleSize = static_cast<std::uint32_t>(std::max(audio.sampleSize, 0) / 8);
    }
    for (std::int32_t i = 0; i < tracks; ++i) {
        const QTTrack* reference = refTrack(i);
        QTTrack* track = QTAddAudioTrack(clipFile, audio.codec.c_str(), audioSampleDuration,
                                         static_cast<std::uint32_t>(audio.sampleRate),
                                         static_cast<std::uint32_t>(audio.sampleSize),
                                         static_cast<std::uint32_t>(audio.channels), audioFixedSampleSize);
        QTSetTrackMeta(track, audio.esds, audio.esdsLength, audio.avcC, audio.hvcC);
        carryAudioSetup(track, reference);
        m_clipAudioTracks.push_back(track);
    }
}

void OutputMovie::createOwnCodecTracks()
{
    if (!refFile) return;
    const std::int32_t first = std::min<std::int32_t>(audio.tracks, QT_MAX_TRACKS);
    for (std::int32_t i = first; i < first + refFile->ownCodecTracks(); ++i) {
        const QTTrack* reference = refFile->getAudioTrack(i);
        QTTrack* track = nullptr;
        if (reference && audioBytesOfTracks(i, i + 1) == 0) {
            VANTREL_LOG(Logger::WARNING, "audio track " << i + 1 << " (" << codecText(reference->format)
                                                        << "): no sound of it was found: the movie has no such track");
        } else if (reference) {
            track = QTAddAudioTrack(clipFile, codecText(reference->format).c_str(), reference->sampleDuration,
                reference->sampleRate, reference->sampleBits, reference->channels, reference->fixedSampleSize);
            const std::span<const std::uint8_t> esds = slotBytes(reference->esds, reference->esdsLength);
            QTSetTrackMeta(track, esds.data(), static_cast<std::int32_t>(esds.size()), reference->avcC, reference->hvcC);
        }
        carryAudioSetup(track, reference);
        m_clipAudioTracks.push_back(track);
    }
}

std::vector<OutputMovie::TrackOrigin> OutputMovie::clipTrackOrigins() const
{
    std::vector<TrackOrigin> origins;
    if (!clipFile || !refFile || !refFile->isOpen()) return origins;
    if (clipFile->videoTrack) origins.push_back({clipFile->videoTrack, refFile->getVideoTrack()});
    for (std::size_t i = 0; i < m_clipAudioTracks.size(); ++i)
        origins.push_back({m_clipAudioTracks[i], refFile->getAudioTrack(static_cast<std::int32_t>(i))});
    const std::vector<DataTrackFacts>& data = refFile->getDataTracks();
    for (std::size_t k = 0; k < m_clipDataTracks.size() && k < data.size(); ++k)
        origins.push_back({m_clipDataTracks[k], data[k].track});
    const std::vector<PictureTrackFacts> pictures = otherPictureTracks(refFile->file);
    for (std::size_t k = 0; k < m_clipPictureTracks.size() && k < pictures.size(); ++k)
        origins.push_back({m_clipPictureTracks[k], pictures[k].track});
    std::erase_if(origins, [](const TrackOrigin& origin) { return !origin.clip || !origin.reference; });
    return origins;
}
