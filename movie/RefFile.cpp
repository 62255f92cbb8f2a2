#include "movie/RefFile.h"

#include "core/logging.h"
#include "movie/ReferenceFacts.h"
#include "movie/VideoClass.h"
#include "qt/dump.h"
#include "qt/read.h"

#include <filesystem>
#include <limits>

namespace {
// objectTypeIndication values of MPEG-2 video: Simple, Main, SNR, Spatial,
// High and 4:2:2 profile.
constexpr std::uint8_t mpeg2VideoFirst = 0x60;
constexpr std::uint8_t mpeg2VideoLast = 0x65;

// A track whose sound layout failed its check is not written.
bool knownLayout(const QTTrack& track)
{
    return track.channels > 0 && track.sampleBits > 0 && track.sampleRate > 0;
}

// A stop gap measured on no chunk (the only chunks had none after them) is
// not known, and 0 for its readers.
std::string stopGapText(std::int32_t gap, bool known)
{
    return known ? std::to_string(gap) : "not known (no chunk follows)";
}
}

RefFile::RefFile(const std::string& path, bool defaultsIfUnopened)
    : RefFile(path, defaultsIfUnopened, std::fopen(path.c_str(), "rb"))
{
}

RefFile::RefFile(const std::string& path, bool defaultsIfUnopened, std::FILE* stream)
{
    file = QTOpenStream(stream, path, 0, true);
    if (file) {
        refusedFacts = checkReferenceFacts(*file);
        audio.fromTrack(getAudioTrack(0));
        video.fromTrack(getVideoTrack());
        audio.tracks = audioTracksOfFirstCodec();
        ownCodecTrackCount = audioTracksOfOwnCodec();
        movie.fromFile(file);
    } else if (defaultsIfUnopened) {
        audio.setDefaults();
        video.setDefaults();
        movie.setDefaults();
    }
    normaliseVideoClass();
}

RefFile::~RefFile()
{
    if (file) QTClose(file);
}

void RefFile::dump()
{
    if (file) QTDump(file);
}

std::int32_t RefFile::audioTracksOfFirstCodec() const
{
    // The audio found is described by the first track's parameters: a track
    // of another codec would be written with them, its sound as another's.
    const auto count = static_cast<std::int32_t>(std::min<std::uint32_t>(file->audioTrackCount, QT_MAX_TRACKS));
    const QTTrack* first = getAudioTrack(0);
    std::int32_t alike = 0;
    while (alike < count && getAudioTrack(alike)->format == first->format) ++alike;
    return alike;
}

std::int32_t RefFile::audioTracksOfOwnCodec() const
{
    // PCM chunks are told from the first codec's by where the reference puts
    // them; a second compressed codec would need a decoder set up of its own.
    const auto count = static_cast<std::int32_t>(std::min<std::uint32_t>(file->audioTrackCount, QT_MAX_TRACKS));
    const QTTrack* first = getAudioTrack(0);
    std::int32_t own = audio.tracks;
    const auto pcm = [this](std::int32_t i) { return isPcmCodec(codecText(getAudioTrack(i)->format)); };
    while (own < count && pcm(own) && knownLayout(*getAudioTrack(own))) ++own;
    for (std::int32_t i = own; i < count; ++i)
        // A PCM track whose layout failed its check was named by the check.
        if (!pcm(i) || knownLayout(*getAudioTrack(i)))
            VANTREL_LOG(Logger::WARNING, "audio track " << i + 1 << " (" << codecText(getAudioTrack(i)->format)
                                                    << "): another codec than audio track 1 (" << codecText(first->format)
                                                    << "): its sound is not recovered");
    return own - audio.tracks;
}

void RefFile::normaliseVideoClass()
{
    const QTTrack* track = getVideoTrack();
    const std::uint8_t objectType = track ? track->esDescriptor.objectTypeIndication : 0;
    const bool mpeg2Stream = objectType >= mpeg2VideoFirst && objectType <= mpeg2VideoLast;
    video.videoClass = videoClassOf(video.codec, mpeg2Stream);
}

QTTrack* RefFile::getAudioTrack(std::int32_t i) const
{
    if (!file || i < 0 || static_cast<std::uint32_t>(i) >= file->audioTrackCount || i >= std::int32_t{QT_MAX_TRACKS})
        return nullptr;
    return file->audioTracks[i];
}

QTTrack* RefFile::getVideoTrack() const
{
    return file ? file->videoTrack : nullptr;
}

const QTTrack* RefFile::getTrack(std::uint64_t i) const
{
    // A record the movie does not use reads as all zero.
    static const QTTrack unused{};
    if (!file || i >= QT_MAX_TRACKS) return nullptr;
    return i < file->tracks.size() ? &file->tracks[i] : &unused;
}

const QTAvcConfig* RefFile::getAvcConfig() const
{
    const QTTrack* track = getVideoTrack();
    return track ? &track->avcC : nullptr;
}

const QTHevcConfig* RefFile::getHevcConfig() const
{
    const QTTrack* track = getVideoTrack();
    return track ? &track->hvcC : nullptr;
}

const QTEsDescriptor* RefFile::getEsdsConfig() const
{
    const QTTrack* track = getVideoTrack();
    return track ? &track->esDescriptor : nullptr;
}

std::uint64_t RefFile::movieFileSize() const
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(movie.fileName, error);
    return error ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(size);
}

void RefFile::printParameters(std::uint32_t level) const
{
    const auto at = static_cast<Logger::Level>(level);
    VANTREL_LOG(at, "fingerprint: " << fingerprint);
    VANTREL_LOG(at, "video sample size max   : " << videoSampleSizeMax);
    VANTREL_LOG(at, "video sample size min   : " << videoSampleSizeMin);
    VANTREL_LOG(at, "video samples per chunk : " << videoSamplesPerChunk);
    VANTREL_LOG(at, "video chunks stop gap   : " << stopGapText(videoChunksStopGap, videoStopGapKnown));
    VANTREL_LOG(at, "audio samples per chunk : " << audioSamplesPerChunk);
    VANTREL_LOG(at, "audio chunks stop gap   : " << stopGapText(audioChunksStopGap, audioStopGapKnown));
    VANTREL_LOG(at, "audio chunks size all   : " << audioChunksSizeAll);
    VANTREL_LOG(at, "audio data start        : " << static_cast<unsigned>(audio.dataStart));
    // Each codec's tracks are described apart once there are several.
    for (const AudioChunkShare& share : ownCodecTrackCount > 0 ? audioTrackOrder : std::vector<AudioChunkShare>{}) {
        const QTTrack* track = getAudioTrack(share.track);
        VANTREL_LOG(at, "audio track " << share.track + 1 << "           : " << codecText(track->format) << ", "
                                       << track->channels << " channels, " << track->sampleRate << " Hz, "
                                       << track->sampleBits << " bits, chunks up to " << share.bytes << " bytes");
    }
    nalData.print();
}
