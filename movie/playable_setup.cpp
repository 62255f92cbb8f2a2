// What a player needs to open the tracks of a clip: a sample format, the
// parameter sets or decoder configuration its codec cannot do without, a
// channel count and a sample size for sound. A damaged reference can leave
// any of them out; what can be told from another field is filled with a
// warning, and what cannot fails the clip before any byte is written.

#include "core/logging.h"
#include "movie/AudioSpecificConfig.h"
#include "movie/Mpeg4VolHeader.h"
#include "movie/OutputMovie.h"
#include "qt/codec_table.h"

#include <algorithm>

namespace {

bool hasUnit(const std::vector<std::uint8_t>& unit, std::uint16_t length)
{
    return length > 0 && !unit.empty();
}

bool hasAvcParameterSets(const QTAvcConfig& avcC)
{
    return (avcC.spsCount & 0x1F) > 0 && hasUnit(avcC.sps[0], avcC.spsLength[0]) && avcC.ppsCount > 0 &&
           hasUnit(avcC.pps[0], avcC.ppsLength[0]);
}

bool hasHevcParameterSets(const QTHevcConfig& hvcC)
{
    constexpr std::uint8_t vps = 32, pps = 34;
    bool found[3] = {};
    const std::uint32_t arrays = std::min<std::uint32_t>(hvcC.arrayCount, QT_MAX_HEVC_ARRAYS);
    for (std::uint32_t a = 0; a < arrays; ++a) {
        const std::uint8_t type = hvcC.nalType[a] & 0x3F;
        if (type < vps || type > pps || hvcC.nalCount[a] == 0) continue;
        if (hasUnit(hvcC.nalUnit[a][0], hvcC.nalLength[a][0])) found[type - vps] = true;
    }
    return found[0] && found[1] && found[2];
}

// An MPEG-4 Part 2 decoder configuration holds a video object layer header,
// which tells the decoder the frame size and the coding tools; without it
// not one picture decodes.
bool hasMpeg4VideoConfig(const VideoParams& video)
{
    const QTEsDescriptor& esds = video.esDescriptor;
    if (video.esdsLength <= 0) return false;
    const std::size_t held = std::min<std::size_t>(esds.decSpecificInfoLength, esds.decSpecificInfo.size());
    const Mpeg4FrameSize size = mpeg4VolFrameSize(std::span(esds.decSpecificInfo.data(), held));
    return size.width > 0 && size.height > 0;
}

// The channel configuration of an AudioSpecificConfig; 0 when it is not
// told there (an escaped object type or rate, or a program config element).
std::int32_t ascChannels(const QTEsDescriptor& esds)
{
    const AudioSpecificConfig head =
        readAudioSpecificConfigHead(slotBytes(esds.decSpecificInfo, esds.decSpecificInfoLength));
    if (head.escapedObjectType || head.samplingIndex == explicitRateIndex) return 0;
    return static_cast<std::int32_t>(head.channelConfiguration);
}

// What the codec's track needs besides the fields every track has; null when nothing.
const char* missingVideoConfig(const VideoParams& video)
{
    const CodecFamily family = codecFamily(video.codec);
    if (family == CodecFamily::Avc && !hasAvcParameterSets(video.avcC)) return "H.264 parameter sets (avcC)";
    if (family == CodecFamily::Hevc && !hasHevcParameterSets(video.hvcC))
        return "H.265 parameter sets (hvcC)";
    // 'mp4v' names MPEG-2 video too (by its esds object type): the class tells.
    if (video.videoClass.family() == CodecFamily::Mpeg4 && !hasMpeg4VideoConfig(video))
        return "MPEG-4 video decoder configuration (esds)";
    return nullptr;
}

const char* const fromReference = "option -ref names a reference movie that has one";

void refuse(const char* kind, const std::string& what, const char* remedy = fromReference)
{
    VANTREL_LOG(Logger::ERROR, "no " << what << " to write the " << kind << " samples found with (" << remedy << ")");
}

}  // namespace

bool OutputMovie::playableSetup()
{
    // Raw streams are the bare samples and need none.
    if (baseName.empty()) return true;
    if (videoBytes > 0 && !playableVideo(true)) return false;
    if (audioBytes == 0) {
        // AAC whose configuration is lost could not be looked for: its sound
        // is lost unless the missing fact is named.
        const bool aacUnsearched = audio.family() == CodecFamily::Aac && audio.tracks > 0 && audio.channels <= 0 &&
                                   (audio.esdsLength <= 0 || audio.esDescriptor.decSpecificInfoLength < 2);
        return aacUnsearched ? playableAudio(true) : true;
    }
    // Without audio tracks the clip holds no sound, so only a codec is asked for.
    if (audio.tracks <= 0 && !audio.codec.empty()) return true;
    return playableAudio(true);
}

bool OutputMovie::playableVideo(bool tell) const
{
    if (video.codec.empty()) {
        if (tell) refuse("video", "video codec");
        return false;
    }
    if (const char* missing = missingVideoConfig(video)) {
        if (tell) refuse("video", missing);
        return false;
    }
    if (video.width > 0 && video.height > 0) return true;
    if (tell) refuse("video", "frame size", "set it with options -fw and -fh");
    return false;
}

bool OutputMovie::playableAudio(bool tell)
{
    if (audio.codec.empty()) {
        if (tell) refuse("audio", "audio codec");
        return false;
    }
    const bool aac = audio.family() == CodecFamily::Aac;
    if (aac && (audio.esdsLength <= 0 || audio.esDescriptor.decSpecificInfoLength < 2)) {
        if (!audio.useDefaultAacConfig()) {
            if (tell) refuse("audio", "AAC decoder configuration (esds)");
            return false;
        }
        VANTREL_LOG(Logger::WARNING, "no AAC decoder configuration: using AAC-LC, " << audio.channels
                                         << " channels at " << audio.sampleRate << " Hz");
    }
    if (audio.channels <= 0 && aac && ascChannels(audio.esDescriptor) > 0) {
        audio.channels = ascChannels(audio.esDescriptor);
        VANTREL_LOG(Logger::WARNING, "audio channel count unknown, using the " << audio.channels
                                                                           << " of the AAC decoder configuration");
    }
    if (audio.channels <= 0) {
        if (tell) refuse("audio", "audio channel count", "set it with option -ac");
        return false;
    }
    if (isPcmCodec(audio.codec) && audio.sampleSize <= 0) {
        if (tell) refuse("audio", "audio sample size", "set it with option -ab");
        return false;
    }
    if (audio.sampleRate > 0) return true;
    if (tell) refuse("audio", "audio sample rate", "set it with option -ar");
    return false;
}

bool OutputMovie::soundWithoutItsPictures() const
{
    if (videoBytes > 0 || video.codec.empty() || baseName.empty()) return false;
    VANTREL_LOG(Logger::WARNING, audioBytes << " bytes of sound and no picture found for " << outputName
                                            << ": the reference has pictures, and a movie of its sound alone is no "
                                               "repair of it; nothing written");
    return true;
}
