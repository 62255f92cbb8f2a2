#include "analysers/video/AVC1Analyser.h"

#include "analysers/audio/gap/GapAudio.h"
#include "analysers/audio/gap/RepeatedBytes.h"
#include "analysers/EmptySpace.h"
#include "analysers/ScanInfo.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "h264/CarriedUnits.h"
#include "h264/RecoveryPoint.h"
#include "movie/OutputMovie.h"
#include "qt/codec_table.h"

#include <algorithm>
#include <utility>

namespace {
constexpr std::int32_t kDefaultWidth = 640;
constexpr std::int32_t kDefaultHeight = 480;
// The most of a unit the decoder reads: a slice header within its first 129
// bytes, a parameter set within 2049 (every other unit in a run is shorter).
constexpr std::int64_t kDecodedUnitBytes = 2049;
constexpr std::int32_t kSeiUnit = 6;
// How far before a clip's first picture its media data header is looked
// for: the sound a recording opens with is a chunk or two.
constexpr std::int64_t kLeadingAudioReach = 0x100000;
}

bool AVC1Analyser::takeRun(std::int64_t position, const std::vector<NalUnit>& run, ScanBuffer& input)
{
    VANTREL_LOG(Logger::NOTICE, "******* videofound  ******* nals " << run.size());
    m_state.frameStart = position;
    VideoParams& video = m_movie->video;
    video.videoClass = videoClassOf(CodecFamily::Avc);
    if (m_movie->audio.codec.empty()) m_movie->audio.codec = "mp4a";
    if (video.width == 0) video.width = kDefaultWidth;
    if (video.height == 0) video.height = kDefaultHeight;

    // Only AAC gaps are walked ahead: the AAC part finds at the first run whether they are.
    m_aacAudio.tookVideo(input, position);
    std::int64_t gapStart = m_state.lastVideoEnd;
    if (gapStart == 0) m_dataGaps.takeLeading(input, position);
    if (gapStart == 0) gapStart = leadingAacStart(position, input);
    if (!handOverGap(gapStart, position - 1, input, true)) {
        VANTREL_LOG(Logger::DEBUG, "AVC1  run at " << position << " lies inside an AAC frame: not taken");
        return false;
    }
    handOverPictures(run, input);

    const std::int64_t runEnd = run.back().offset + 4 + run.back().length - 1;
    m_lastRunEnd = runEnd + 1;
    VANTREL_LOG(Logger::DEBUG, "jumping to @" << runEnd + 1);
    m_state.lastVideoEnd = runEnd + 1;
    m_state.offset = runEnd + 1;
    // Where the sound analysers take the gaps ("-pcm", "-aac"), the data
    // chunks right after the pictures are no sound of theirs.
    if (m_settings.pcm || (m_settings.aac && !InterleavedTracksHandover::wanted(*m_movie))) {
        m_state.lastVideoEnd =
            m_dataGaps.takeAfterPictures(input, runEnd + 1, static_cast<std::int64_t>(input.fileSize()));
        m_state.offset = m_state.lastVideoEnd;
    }
    return true;
}

std::int64_t AVC1Analyser::leadingAacStart(std::int64_t position, ScanBuffer& input) const
{
    // Frames walked from the media data's first byte end where they end, so
    // only AAC is handed over ahead of a clip's first picture.
    if (m_movie->audio.family() != CodecFamily::Aac || InterleavedTracksHandover::wanted(*m_movie)) return 0;
    const std::int64_t from = std::max(m_lastRunEnd, position - kLeadingAudioReach);
    const std::int64_t start = soundResumesAt(EmptySpace(m_movie), input, from, position);
    return start < position ? start : 0;
}

void AVC1Analyser::finish(ScanBuffer& input)
{
    auto end = static_cast<std::int64_t>(input.fileSize());
    if (m_settings.maxOffset > 0 && m_settings.maxOffset < end) end = m_settings.maxOffset + 1;
    handOverGap(m_state.lastVideoEnd, end - 1, input);
    m_timing.settle();
    noteUnitsPerPicture();
}

void AVC1Analyser::endClip(std::int64_t end, ScanBuffer& input)
{
    handOverGap(m_state.lastVideoEnd, end - 1, input);
    m_timing.settle();
}

bool AVC1Analyser::handOverGap(std::int64_t gapStart, std::int64_t gapEnd, ScanBuffer& input, bool runFollows)
{
    const std::string& codec = m_movie->audio.codec;
    if (gapStart > 0 && isPcmCodec(codec)) m_foreignAac.look(input, gapStart, gapEnd - gapStart + 1, m_movie->audio);
    if (gapStart == 0) return true;
    // With "-pcm" or "-aac" the sound analyser takes the chunks of its
    // codec; the other tracks' chunks between them are still the gap's.
    const bool interleaved = InterleavedTracksHandover::wanted(*m_movie);
    if (m_settings.pcm || (m_settings.aac && !interleaved)) {
        if (gapEnd >= gapStart) m_dataGaps.takeDataOf(input, gapStart, gapEnd + 1);
        return true;
    }
    if (gapEnd < gapStart || !m_dataGaps.active()) return handOverSound(gapStart, gapEnd, input, runFollows);
    // The data chunks of the gap are no sound: the stretches around them are.
    bool taken = true;
    for (const DataTrackGaps::Stretch& sound : m_dataGaps.soundOf(input, gapStart, gapEnd + 1))
        taken = handOverSound(sound.start, sound.end - 1, input, runFollows && sound.end == gapEnd + 1) && taken;
    return taken;
}

bool AVC1Analyser::handOverSound(std::int64_t gapStart, std::int64_t gapEnd, ScanBuffer& input, bool runFollows)
{
    const std::string& codec = m_movie->audio.codec;
    const bool interleaved = InterleavedTracksHandover::wanted(*m_movie);
    if (!interleaved && m_audioChunkSize > 0 && isPcmCodec(codec) && gapEnd >= gapStart) {
        std::int64_t length = gapEnd - gapStart + 1;
        // As long a run of one frame as the PCM walk refuses is no waveform here either.
        const std::int64_t frameBytes = std::int64_t{m_movie->audio.sampleSize} / 8 * m_movie->audio.channels;
        trimRepeatedEnds(input, gapStart, length, repeated_bytes::kEqualLimit * frameBytes);
        gapEnd = gapStart + (length / m_audioChunkSize) * m_audioChunkSize - 1;
    }
    const bool aac = m_movie->audio.family() == CodecFamily::Aac;
    // A gap this short holds no sound, but for frames of silent AAC that fill it.
    if (gapEnd - gapStart <= avc1::minGapSpan && !(aac && !interleaved && m_aacAudio.framesFill(input, gapStart, gapEnd + 1)))
        return true;

    std::int64_t size = gapEnd - gapStart + 1;
    VANTREL_LOG(Logger::INFO, "AVC1a at " << gapStart << "  size=" << size);
    if (aac) skipAacZeros(input, gapStart, size);
    // AAC is walked frame by frame; other audio is the whole gap as one sample.
    GapAudioPart& audio = interleaved ? static_cast<GapAudioPart&>(m_tracksAudio)
        : aac                         ? static_cast<GapAudioPart&>(m_aacAudio)
                                      : m_wholeAudio;
    const std::int64_t end = gapStart + size;
    const GapHandedOver handed = audio.handOverAudio(input, gapStart, end, !runFollows);
    if (handed.frameRefused) return false;
    if (aac && handed.end < end)
        VANTREL_LOG(Logger::INFO, "AVC1a no AAC frame at " << handed.end << "  size=" << end - handed.end
                                                           << ": not handed over");
    return true;
}

void AVC1Analyser::skipAacZeros(ScanBuffer& input, std::int64_t& start, std::int64_t& size)
{
    const auto read = [&](std::int64_t at, std::int64_t count) {
        const ScanBlock piece = input.readBlock(static_cast<std::uint64_t>(at), count, m_headBytes);
        return std::span<const std::uint8_t>(piece.data(), piece.size());
    };
    avc1::skipGapZeros(read, start, size, [&](std::int64_t at) {
        return m_aacAudio.opensWithLeadElement(read(at, AacFrameHead::usefulBytes));
    });
    m_state.lastVideoEnd = start;
}

void AVC1Analyser::handOverPictures(const std::vector<NalUnit>& run, ScanBuffer& input)
{
    const std::int64_t runStart = run.front().offset;
    // Only the head of each unit is read (the decoder reads no further), clamped to the bytes really read.
    const auto unitBytes = [&](std::size_t k, const std::uint8_t*& data) {
        const std::int64_t decoded = nalUnitType(run[k].header) == carried_units::prefixUnitType
            ? carried_units::headBytes
            : kDecodedUnitBytes;
        const std::int64_t length = std::min<std::int64_t>(run[k].length, decoded);
        const ScanBlock head = input.readBlock(static_cast<std::uint64_t>(run[k].offset + 4), length, m_runBytes);
        static const std::uint8_t none = 0;
        data = head.size() > 0 ? head.data() : &none;
        return head.size();
    };
    const auto decodeUnit = [&](std::size_t k) {
        const std::uint8_t* data = nullptr;
        const std::uint32_t length = unitBytes(k, data);
        return m_nalDecoder.decode(data, length);
    };

    if (!m_nalDecoder.hasSPS()) loadRefParameterSets();
    decodeUnit(0);
    SliceHeaderInfo slice;
    CodedPicture picture{runStart};
    for (std::size_t i = 0; i < run.size(); ++i) {
        picture.size += run[i].length + 4;
        ++picture.units;
        picture.hasSlice = picture.hasSlice || run[i].picture;
        // The unit's own type, or that of the slice a prefix unit carries.
        picture.idr = picture.idr || (run[i].picture && m_nalDecoder.nal_unit_type == 5);
        const std::uint8_t* data = nullptr;
        const std::uint32_t length = unitBytes(i, data);
        if (nalUnitType(run[i].header) == kSeiUnit && !picture.recoveryPoint)
            picture.recoveryPoint = recoversAtOnce({data, length});
        const bool parsed = m_nalDecoder.checkSliceHeader(data, length, &slice);
        if (parsed) noteSliceStart(run[i].offset, slice.first_mb_in_slice);
        if (carriesPicture(run[i].header)) noteSliceHeader(run[i].offset, parsed);
        VANTREL_LOG(Logger::DEBUG, "NAL ofs=" << run[i].offset << " nal="
                                              << static_cast<int>(m_nalDecoder.nal_unit_type) << " len="
                                              << run[i].length << " poc=" << m_nalDecoder.PicOrderCnt << " frame="
                                              << m_nalDecoder.frame_num << " sdframe=" << slice.frame_num
                                              << " samplesz = " << picture.size);
        picture.takeSliceState(m_nalDecoder);
        const bool pictureEnds = i + 1 == run.size() || decodeUnit(i + 1) == 1;
        // Units in front of a picture's own access unit (an SEI the muxer
        // put first) are stored with it.
        if (!pictureEnds || !picture.hasSlice) continue;
        takeCodedPicture(input, picture);
        picture = CodedPicture{picture.start + picture.size};
    }
    // The fields of a pair lie side by side: a field left at the run's end
    // has lost its partner. Cut off by the end of the input, it is half a
    // frame, which stays out as a cut-off unit does.
    const std::int64_t runEnd = run.back().offset + 4 + run.back().length;
    if (m_firstField && partnerCutOff(runEnd, input))
        VANTREL_LOG(Logger::INFO, "AVC1  field at " << m_firstField->start << "  size=" << m_firstField->size
                                                    << ": its pair is cut off by the end of the input, not handed over");
    else if (m_firstField)
        addPicture(input, *m_firstField);
    m_firstField.reset();
}

void AVC1Analyser::noteSliceStart(std::int64_t offset, std::uint32_t firstMbInSlice)
{
    // The recording was coded with other parameter sets than those in
    // force (a reference made at another picture size): its pictures are
    // taken, but nothing reads them with the reference's sets. Said once.
    if (m_nalDecoder.holdsSliceStart(firstMbInSlice) || std::exchange(m_toldSliceMisfit, true)) return;
    VANTREL_LOG(Logger::WARNING, "the reference's parameter sets do not fit the recording: the slice at "
                                     << offset << " starts at macroblock " << firstMbInSlice << ", past the "
                                     << m_nalDecoder.frameSizeInMbs
                                     << " of the reference's pictures; repair with a reference made at the recording's settings");
}

void AVC1Analyser::noteSliceHeader(std::int64_t offset, bool parsed)
{
    // A unit or two taken by mistake may not read; a recording coded with
    // other settings than the reference (entropy coder, order counts,
    // B pictures) reads with none of its slices.
    constexpr std::uint32_t kUnparsedTold = 8;
    if (m_toldSliceMisfit) return;
    if (parsed) {
        ++m_parsedSlices;
        return;
    }
    if (m_unparsedSlices++ == 0) m_firstUnparsedSlice = offset;
    if (m_unparsedSlices < kUnparsedTold || m_unparsedSlices <= m_parsedSlices) return;
    m_toldSliceMisfit = true;
    VANTREL_LOG(Logger::WARNING, "the reference's parameter sets do not fit the recording: "
                                     << m_unparsedSlices << " of the first " << m_unparsedSlices + m_parsedSlices
                                     << " slices found do not read with them, the first at " << m_firstUnparsedSlice
                                     << "; repair with a reference made at the recording's settings");
}

bool AVC1Analyser::partnerCutOff(std::int64_t offset, ScanBuffer& input)
{
    // A length and a header byte tell it, however little of the unit is left.
    constexpr std::int64_t kLengthAndHeader = 5;
    const ScanBlock head = input.readBlock(static_cast<std::uint64_t>(offset), kLengthAndHeader, m_headBytes);
    if (head.size() < kLengthAndHeader) return false;
    const std::uint32_t length = readBE32(head.data());
    return length > 0 && isPlausibleNal(head.data()[4], length, m_sliceLengthLimit)
        && !avc1::unitJoinsRun({head.data(), head.size()}, offset, static_cast<std::int64_t>(input.fileSize()),
            m_sliceLengthLimit);
}

void AVC1Analyser::takeCodedPicture(ScanBuffer& input, const CodedPicture& picture)
{
    if (m_firstField && completesFieldPair(*m_firstField, picture)) {
        addPicture(input, joinFields(*m_firstField, picture));
        m_firstField.reset();
        return;
    }
    if (m_firstField) addPicture(input, *m_firstField);
    m_firstField.reset();
    // Cameras store both fields of a frame as one sample.
    if (picture.field) m_firstField = picture;
    else addPicture(input, picture);
}

void AVC1Analyser::addPicture(ScanBuffer& input, const CodedPicture& picture)
{
    const std::int64_t sampleStart = picture.start;
    const std::int64_t sampleSize = picture.size;
    const std::int32_t poc = picture.poc;
    // Order counts start again at an IDR picture, which need not count 0
    // (a bottom field first frame counts -1), and at 0 after a reset.
    const std::int64_t frames = m_timing.framesFor(poc, picture.idr || poc == 0);
    VANTREL_LOG(Logger::DEBUG, "    poc=" << poc << ", frames=" << frames);
    // 32-bit as the movie stores it; the group's offsets are settled when it is whole.
    const auto compofs = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(frames * m_movie->video.frameDuration)));
    VANTREL_LOG(Logger::INFO, "AVC1  at " << sampleStart << "  size=" << sampleSize << "  compofs= " << compofs);
    if (!m_movie->add_video_samples(input, static_cast<std::uint64_t>(sampleStart),
            static_cast<std::int32_t>(sampleSize), static_cast<std::uint32_t>(compofs), picture.key()))
        return;
    m_timing.taken(poc);
    ++m_picturesTaken;
    if (picture.units >= SliceShape::unitsOfARun) ++m_picturesOfRunLength;
}

void AVC1Analyser::noteUnitsPerPicture()
{
    // Option "single" is for pictures too short for a run of their own; a
    // run without it finds those of an access unit delimiter, an SEI and a
    // slice, and does not take bytes of another kind for a slice.
    if (!m_settings.single || m_toldSeveralSlices || m_picturesOfRunLength * 2 <= m_picturesTaken) return;
    VANTREL_LOG(Logger::WARNING, "option -single does not fit the recording: its pictures are several units each ("
                                     << m_picturesOfRunLength << " of the " << m_picturesTaken
                                     << " pictures found hold " << SliceShape::unitsOfARun
                                     << " or more); repair without -single");
}
