/*
 * Checks the timing, parameter sets and sound layout of a reference movie's tracks and changes the
 * track records in place. One run drops the sound tracks that cannot be used, then checks the
 * video track and after it each remaining sound track. A fact that fails is replaced from another
 * field that agrees with the codec; failing that it is set to zero or emptied, and where the run
 * depends on it, it also goes on the list handed back. Sound checks build on one another, so their
 * order matters: sample size comes before channels, and the AAC configuration before the AAC
 * channel count.
 */
#include "movie/ReferenceFacts.h"

#include "core/bit_reader.h"
#include "core/logging.h"
#include "h264/NalDecoder.h"
#include "movie/AvcLengthFieldFit.h"
#include "movie/AudioSpecificConfig.h"
#include "movie/FrameRate.h"
#include "movie/HevcParameterSetsCheck.h"
#include "movie/HevcParameterSetsFit.h"
#include "movie/ReferenceTracks.h"
#include "movie/VideoClass.h"
#include "qt/codec_table.h"
#include "qt/records.h"

#include <algorithm>
#include <tuple>

namespace {

// Rates no camera records outside of; a reference beyond them is damaged.
constexpr double lowestFrameRate = 1.0;
constexpr double highestFrameRate = 1000.0;
// Both bounds are inclusive, and they also judge the media time scale when it is to stand in for a
// lost sample rate.
constexpr std::uint32_t lowestSampleRate = 1000;
constexpr std::uint32_t highestSampleRate = 768000;
// AAC holds at most 48 full-band channels; PCM tracks no more than players take.
constexpr std::uint32_t mostAacChannels = 48;
// Bounds the stated channel count as well as one worked out from the frame size.
constexpr std::uint32_t mostPcmChannels = 64;
// Samples of one AAC frame: 1024 or 960, twice that where the time scale is
// the doubled rate of SBR.
constexpr std::uint32_t aacFrameLengths[] = {1024, 960, 2048, 1920};
// The duration given to an AAC track whose own is none of the four above.
constexpr std::uint32_t aacFrameLength = 1024;

// Holds the file, the refusals gathered so far and the sound track being checked, so that the
// single checks need only the track. An object serves one run, since run() moves the list out.
class FactCheck {
public:
    explicit FactCheck(QTFile& file) : m_file(file) {}

    std::vector<RefusedFact> run()
    {
        // Has to come first: it closes the gaps left by dropped sound tracks, so index 0 below is
        // the first track that is kept, and that track's failures are the ones refused.
        checkReferenceTracks(m_file);
        if (m_file.videoTrack) keepingEntryTrue(*m_file.videoTrack, [&](QTTrack& track) { checkVideo(track); });
        // The count comes from the file, so it is held to the size of the array before it is used
        // as an index.
        const std::uint32_t tracks = std::min<std::uint32_t>(m_file.audioTrackCount, QT_MAX_TRACKS);
        for (std::uint32_t i = 0; i < tracks; ++i)
            if (m_file.audioTracks[i])
                keepingEntryTrue(*m_file.audioTracks[i], [&](QTTrack& track) { checkAudio(track, i); });
        return std::move(m_refused);
    }

private:
    // The reference's whole sample entry is written only while it says what
    // the track's fields say: a fact mended here makes it untrue.
    template <typename Check>
    static void keepingEntryTrue(QTTrack& track, Check check)
    {
        // The tuple holds copies, so the state before the check survives the check's edits. The
        // size of the length fields is not among these values, which is why the two methods that
        // mend it clear the sample entry themselves.
        const auto described = [](const QTTrack& t) {
            return std::tuple(t.channels, t.sampleRate, t.sampleBits, t.esdsLength, t.avcC.spsCount,
                              t.avcC.ppsCount, t.hvcC.arrayCount);
        };
        const auto before = described(track);
        check(track);
        if (described(track) != before) track.sampleEntry = {};
    }

    void refuse(const std::string& what, const char* option) { m_refused.push_back({what, option}); }

    void checkVideo(QTTrack& track)
    {
        checkFrameRate(track);
        const CodecFamily family = codecFamily(codecText(track.format));
        if (family == CodecFamily::Avc) checkAvcParameterSets(track);
        if (family == CodecFamily::Hevc && track.hvcC.arrayCount > 0) checkHevcParameterSets(track);
    }

    // A record that lost its sets to damage, or whose sets do not parse, is
    // no set-up of the stream.
    void checkAvcParameterSets(QTTrack& track)
    {
        const QTAvcConfig& avcC = track.avcC;
        // The low five bits of spsCount hold the number of sets: 0xE1 means one, 0xE0 means none
        // although the byte is not zero. Missing sets count as lost only when the record is marked
        // as damaged.
        const bool lost = track.configDamaged && ((avcC.spsCount & 0x1F) == 0 || avcC.ppsCount == 0);
        // An undamaged record without picture sets is kept unparsed, and its length fields are not
        // tried either.
        if (!lost && (avcC.ppsCount == 0 || avcParameterSetsRead(avcC))) {
            if (avcC.ppsCount > 0) checkAvcLengthFields(track);
            return;
        }
        VANTREL_LOG(Logger::WARNING, "reference: its H.264 parameter sets (avcC) do not read: not used");
        track.avcC = QTAvcConfig{};
        refuse("H.264 parameter sets (avcC)", "");
    }

    // The pictures are found behind length fields of 4 bytes, as cameras
    // write them: a size that reads none of the reference's own samples,
    // where 4 reads them, is a changed byte.
    void checkAvcLengthFields(QTTrack& track)
    {
        // The two low bits hold the size less one, so 3 means fields of 4 bytes and 0 means 1
        // byte.
        const std::uint32_t stated = (track.avcC.lengthSizeMinusOne & 3u) + 1;
        constexpr std::uint32_t found = 4;
        // A single sample that the stated size reads is enough to keep it.
        if (stated == found || avcLengthFieldFit(m_file, track, stated).tiled > 0) return;
        const LengthFieldFit fit = avcLengthFieldFit(m_file, track, found);
        // Four bytes must read at least half of the samples tried: 5 of 10 will do, 4 of 10 will
        // not. With no samples read there is no evidence, and the stated size stays.
        if (fit.read == 0 || fit.tiled * 2 < fit.read) return;
        VANTREL_LOG(Logger::WARNING, "reference: its H.264 length fields (avcC) of " << stated
                                         << " byte(s) read none of its pictures: taken as " << found
                                         << ", which reads them");
        // Setting both low bits states 4 bytes and leaves the upper six bits as they were.
        track.avcC.lengthSizeMinusOne = static_cast<std::uint8_t>(track.avcC.lengthSizeMinusOne | 3u);
        track.sampleEntry = {};
    }

    // Sets that do not parse, or that the reference's own pictures do not
    // read with, are no set-up of its stream.
    void checkHevcParameterSets(QTTrack& track)
    {
        if (const std::string fault = hevcParameterSetsFault(track.hvcC); !fault.empty()) {
            VANTREL_LOG(Logger::WARNING, "reference: its H.265 parameter sets (hvcC) do not read: not used (" << fault
                                                                                                          << ")");
        } else {
            const SliceFit fit = hevcSliceFitMendingLength(track);
            VANTREL_LOG(Logger::INFO, "reference H.265 slices read: " << fit.read << ", of them with its parameter sets: "
                                                                      << fit.fitting);
            // Half of the slices is enough: of 7 read, 4 fitting keep the sets (8 >= 7) and 3 do
            // not (6 < 7). When no slice could be read, 0 >= 0 holds and the sets stay, as nothing
            // speaks against them.
            if (fit.fitting * 2 >= fit.read) return;
            VANTREL_LOG(Logger::WARNING, "reference: its H.265 parameter sets (hvcC) do not fit its pictures: not used ("
                                             << fit.read - fit.fitting << " of " << fit.read
                                             << " slices do not read with them)");
        }
        track.hvcC = QTHevcConfig{};
        // The last value marks the refusal as one that the recording's own parameter sets can make
        // good, unlike the H.264 refusal.
        m_refused.push_back({"H.265 parameter sets (hvcC)", "", true});
    }

    // A length field size that reads none of the reference's pictures, where
    // another reads them, is a changed byte: the samples tell the size.
    SliceFit hevcSliceFitMendingLength(QTTrack& track)
    {
        const std::uint32_t stated = (track.hvcC.lengthSizeMinusOne & 3u) + 1;
        const SliceFit fit = hevcSliceFit(m_file, track, stated);
        // Any slice read proves the stated size, even if few fit the sets; the caller judges the
        // fit.
        if (fit.read > 0) return fit;
        // The first size that passes wins, so 4 is preferred to 2 and 2 to 1.
        for (const std::uint32_t size : {4u, 2u, 1u}) {
            if (size == stated) continue;
            const SliceFit other = hevcSliceFit(m_file, track, size);
            if (other.read == 0 || other.fitting * 2 < other.read) continue;
            VANTREL_LOG(Logger::WARNING, "reference: its H.265 length fields (hvcC) of " << stated
                                             << " byte(s) read none of its pictures: taken as " << size
                                             << ", which reads them");
            // Only the two low bits change: for a size of 2 they become 1.
            track.hvcC.lengthSizeMinusOne = static_cast<std::uint8_t>((track.hvcC.lengthSizeMinusOne & ~3u) | (size - 1));
            track.sampleEntry = {};
            return other;
        }
        // No size did better, so the record stays untouched and the caller gets the fit of the
        // stated size, with no slices read.
        return fit;
    }

    // A media time scale or a frame duration of 0 (a table cut away) is a
    // known lack, met by the defaults; a rate no camera records is a damaged one.
    void checkFrameRate(QTTrack& track)
    {
        if (track.mediaTimescale == 0) return;
        const double rate = FrameRate::ofTrack(track).value();
        if (rate == 0.0 || (rate >= lowestFrameRate && rate <= highestFrameRate)) return;
        VANTREL_LOG(Logger::WARNING, "reference: video frame rate " << rate << " (time scale " << track.mediaTimescale
                                         << ", frame duration " << track.sampleDuration << ") out of range ("
                                         << lowestFrameRate << " to " << highestFrameRate << "): not used");
        // Zeroing all three leaves the track in the state of one whose timing table was cut away,
        // so that no later step computes with half of a damaged rate.
        track.mediaTimescale = 0;
        track.sampleDuration = 0;
        track.sttsCount = 0;
        refuse("video frame rate", "fps");
    }

    void checkAudio(QTTrack& track, std::uint32_t index)
    {
        const std::string codec = codecText(track.format);
        const CodecFamily family = codecFamily(codec);
        // The limits below are those of PCM and AAC; sound of other families passes unchecked.
        if (family != CodecFamily::Pcm && family != CodecFamily::Aac) return;
        m_track = "reference audio track " + std::to_string(index + 1) + " (" + codec + ")";
        // Only the first track's facts are the run's; a later track that
        // fails is left out by its own check.
        m_first = index == 0;
        checkSampleRate(track);
        if (family == CodecFamily::Pcm) {
            // The sample size is settled first because the channel check divides the frame size by
            // it.
            checkPcmSampleSize(track, codec);
            checkPcmChannels(track);
            mendTiming(track, 1, "one frame");
        } else {
            checkAacConfig(track);
            checkAacChannels(track);
            // AAC frames vary in length, so one fixed size cannot describe them; 0 is the sample
            // table's way of saying that each sample has its own size.
            if (track.fixedSampleSize != 0) {
                VANTREL_LOG(Logger::WARNING, m_track << ": AAC frames of one size " << track.fixedSampleSize
                                                     << ": taken as frames of their own sizes");
                track.fixedSampleSize = 0;
            }
            // A listed duration is kept even if it is not 1024, since 960 and the doubled lengths
            // are valid as well.
            if (std::find(std::begin(aacFrameLengths), std::end(aacFrameLengths), track.sampleDuration) ==
                std::end(aacFrameLengths))
                mendTiming(track, aacFrameLength, "an AAC frame");
        }
    }

    void mendTiming(QTTrack& track, std::uint32_t duration, const char* unit)
    {
        if (track.sampleDuration == duration) return;
        VANTREL_LOG(Logger::WARNING, m_track << ": sample duration " << track.sampleDuration << " where a sample is "
                                             << unit << ": taken as " << duration);
        track.sampleDuration = duration;
    }

    // Sound tracks commonly use the sample rate as their time scale, so a rate of 0 beside a time
    // scale of 48000 becomes 48000. With both out of range the rate is set to 0, and only the
    // first track's loss is refused.
    void checkSampleRate(QTTrack& track)
    {
        const auto inRange = [](std::uint32_t rate) { return rate >= lowestSampleRate && rate <= highestSampleRate; };
        if (inRange(track.sampleRate)) return;
        if (inRange(track.mediaTimescale)) {
            VANTREL_LOG(Logger::WARNING, m_track << ": sample rate " << track.sampleRate << " out of range: taken as "
                                                 << track.mediaTimescale << ", its time scale");
            track.sampleRate = track.mediaTimescale;
            return;
        }
        VANTREL_LOG(Logger::WARNING, m_track << ": sample rate " << track.sampleRate << " and time scale "
                                             << track.mediaTimescale << " out of range: not used");
        track.sampleRate = 0;
        if (m_first) refuse("audio sample rate", "ar");
    }

    void checkPcmSampleSize(QTTrack& track, const std::string& codec)
    {
        const CodecRow* row = findCodec(codec);
        // 0 means that the codec row fixes no sample size, or that there is no row; then 8, 16, 24
        // and 32 bits are all accepted.
        const std::uint32_t fixedBits = row ? row->sampleBits : 0;
        const auto allowed = [fixedBits](std::uint32_t bits) {
            return fixedBits != 0 ? bits == fixedBits : bits == 8 || bits == 16 || bits == 24 || bits == 32;
        };
        if (allowed(track.sampleBits)) return;
        std::uint32_t bits = fixedBits;
        // One frame holds a sample of each channel: 4 bytes over 2 channels give 2 bytes, so 16
        // bits. The channel count is not checked yet, hence the range test here, which also
        // prevents a division by zero.
        if (bits == 0 && track.channels > 0 && track.channels <= mostPcmChannels && track.fixedSampleSize > 0 &&
            track.fixedSampleSize % track.channels == 0)
            bits = track.fixedSampleSize / track.channels * 8;
        // The derived size has to pass the same test: 20 bytes over 4 channels would be 40 bits
        // and is turned down, as is 0 when nothing could be derived.
        if (allowed(bits)) {
            VANTREL_LOG(Logger::WARNING, m_track << ": " << track.sampleBits << " bits a sample, not a size of "
                                                 << codec << ": taken as " << bits);
            track.sampleBits = static_cast<std::uint16_t>(bits);
            return;
        }
        VANTREL_LOG(Logger::WARNING, m_track << ": " << track.sampleBits << " bits a sample, not a size of " << codec
                                             << ": not used");
        track.sampleBits = 0;
        if (m_first) refuse("audio sample size", "ab");
    }

    // The sample table's fixed size, where it is more than a byte, is one
    // frame: the channels times the bytes of a sample.
    void checkPcmChannels(QTTrack& track)
    {
        const std::uint32_t bytes = track.sampleBits / 8u;
        const std::uint32_t frame = track.fixedSampleSize;
        // A sample size that was just set to 0 gives 0 bytes here; the frame then tells nothing,
        // and the remainder below is not taken with a zero divisor.
        const bool frameTold = bytes > 0 && frame > 1;
        const bool inRange = track.channels > 0 && track.channels <= mostPcmChannels;
        // A channel count in range is still doubted when it disagrees with the frame: 6 channels
        // of 16 bits need 12 bytes, so a frame of 4 bytes makes it 2 channels.
        if (inRange && (!frameTold || track.channels * bytes == frame)) return;
        const std::uint32_t told = frameTold && frame % bytes == 0 ? frame / bytes : 0;
        if (told > 0 && told <= mostPcmChannels) {
            VANTREL_LOG(Logger::WARNING, m_track << ": " << track.channels << " channels, where a frame of "
                                                 << track.sampleBits << "-bit samples is " << frame
                                                 << " bytes: taken as " << told);
            track.channels = static_cast<std::uint16_t>(told);
            return;
        }
        VANTREL_LOG(Logger::WARNING, m_track << ": " << track.channels << " channels: not used");
        track.channels = 0;
        if (m_first) refuse("audio channel count", "ac");
    }

    // A configuration that does not read is no configuration: the AAC-LC
    // one rebuilt from the channels and rate takes its place.
    void checkAacConfig(QTTrack& track)
    {
        QTEsDescriptor& esds = track.esDescriptor;
        // A track without a decoder configuration has nothing to check and is not at fault.
        if (track.esdsLength == 0 || esds.decSpecificInfoLength == 0) return;
        if (readAudioSpecificConfig(slotBytes(esds.decSpecificInfo, esds.decSpecificInfoLength))) return;
        VANTREL_LOG(Logger::WARNING, m_track << ": its AAC decoder configuration (esds) does not read: not used");
        // The length, the raw bytes and the parsed descriptor go together, so that none of them
        // still describes the rejected configuration. The changed length also makes
        // keepingEntryTrue drop the sample entry.
        track.esdsLength = 0;
        track.esds.clear();
        esds = QTEsDescriptor{};
    }

    void checkAacChannels(QTTrack& track)
    {
        if (track.channels > 0 && track.channels <= mostAacChannels) return;
        VANTREL_LOG(Logger::WARNING, m_track << ": " << track.channels << " channels: not used");
        track.channels = 0;
        const QTEsDescriptor& esds = track.esDescriptor;
        const auto config = readAudioSpecificConfig(slotBytes(esds.decSpecificInfo, esds.decSpecificInfoLength));
        // The count is refused only when the decoder configuration does not tell it either. An AAC
        // configuration may state 0 channels and describe them elsewhere, which is no answer here.
        // This runs after checkAacConfig, so a configuration that did not read is already gone.
        if (m_first && (!config || config->channels == 0)) refuse("audio channel count", "ac");
    }

    static bool avcParameterSetsRead(const QTAvcConfig& avcC)
    {
        // One decoder takes all the sets, sequence sets first, because an H.264 picture set refers
        // to a sequence set by its id.
        NalDecoder decoder;
        const std::uint32_t sets = std::min<std::uint32_t>(avcC.spsCount & 0x1F, QT_MAX_SPS);
        for (std::uint32_t i = 0; i < sets; ++i)
            if (!avcSetReads(decoder, slotBytes(avcC.sps[i], avcC.spsLength[i]), true)) return false;
        const std::uint32_t pictureSets = std::min<std::uint32_t>(avcC.ppsCount, QT_MAX_PPS);
        for (std::uint32_t i = 0; i < pictureSets; ++i)
            if (!avcSetReads(decoder, slotBytes(avcC.pps[i], avcC.ppsLength[i]), false)) return false;
        return true;
    }

    static bool avcSetReads(NalDecoder& decoder, std::span<const std::uint8_t> unit, bool sequence)
    {
        // A unit of one byte is a bare header with no content to parse.
        if (unit.size() < 2) return false;
        // The parses skip the unit's header themselves.
        BitReader bits(unit.data(), static_cast<std::uint32_t>(std::min<std::size_t>(unit.size(), 0xFFFF)) * 8);
        return (sequence ? decoder.parseSPS(bits) : decoder.parsePPS(bits)) == 1;
    }

    QTFile& m_file;
    std::vector<RefusedFact> m_refused;
    // Opens each sound warning with the track's number and codec; checkAudio sets it before the
    // single checks run.
    std::string m_track;
    bool m_first = false;
};

}  // namespace

std::vector<RefusedFact> checkReferenceFacts(QTFile& file)
{
    return FactCheck(file).run();
}
