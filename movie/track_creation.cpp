// The tracks of a new clip: one video track, then the audio tracks, all
// described by the merged parameters.

#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "movie/VideoClass.h"
#include "qt/codec_table.h"
#include "qt/records.h"
#include "qt/write.h"

#include <algorithm>
#include <span>

namespace {

// The reference's audio edit skips the encoder's priming; without it the
// sound lags the picture by those samples. An empty edit (a delay) is no start.
void carryStartEdit(QTTrack& track, const QTTrack& reference)
{
    for (std::uint32_t i = 0; i < reference.elstCount && reference.elst; ++i) {
        const QTElstEntry& edit = reference.elst[i];
        if (edit.mediaTime == UINT32_MAX) continue;
        if (edit.mediaTime == 0 || reference.mediaTimescale == 0) return;
        const std::uint64_t start = std::uint64_t{edit.mediaTime} * track.mediaTimescale / reference.mediaTimescale;
        QTElstEntry* entry = start != 0 && start < UINT32_MAX ? growElst(&track) : nullptr;
        // Its length is known when the clip is closed.
        if (entry) *entry = {0, static_cast<std::uint32_t>(start), 1.0};
        return;
    }
}

// Whether a sample-entry extension of the reference describes the track
// written: not for another codec or picture size, and a channel layout not
// for another channel count.
bool describes(const QTRawAtom& extension, const QTTrack& track, const QTTrack& reference)
{
    if (track.format != reference.format) return false;
    if (fourchareq(track.handlerType, "vide")) return track.width == reference.width && track.height == reference.height;
    return !fourchareq(extension.type, "chan") || track.channels == reference.channels;
}

// What the reference says of a track like this one: its language, its
// handler's name and the sample entry's extensions that describe it.
void carryDescription(QTTrack* track, const QTTrack* reference)
{
    if (!track || !reference) return;
    track->language = reference->language;
    track->handlerName = reference->handlerName;
    track->entryExtensions.clear();
    for (const QTRawAtom& extension : reference->entryExtensions)
        if (describes(extension, *track, *reference)) track->entryExtensions.push_back(extension);
}

void carryAudioSetup(QTTrack* track, const QTTrack* reference)
{
    if (!track || !reference) return;
    track->endian = reference->endian;
    track->damr = reference->damr;
    carryStartEdit(*track, *reference);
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
