/*
 * Turns the units taken by the scan into samples of the output movie, in file order. assemble
 * walks m_units, asks endsVideoSample where the open sample stops, emits it and removes its units,
 * so the front of the list is where the open sample begins. Sound is found by subtraction: what
 * lies between m_prevSampleEnd and the start of a new run goes to the audio handovers before the
 * picture behind it is emitted. finish must come last, since it closes what still waits for a
 * following unit and then hands over the sound up to the end of the data.
 */
#include "analysers/video/HEVCAnalyser.h"

#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"

#include <algorithm>
#include <limits>

namespace {
constexpr std::int32_t kDefaultWidth = 640;
constexpr std::int32_t kDefaultHeight = 480;
constexpr std::uint64_t kZeroScanPiece = 0x10000;
// Video sample lengths are passed on as signed 32-bit numbers, so 2147483647 bytes is the limit.
constexpr std::uint64_t kLargestSample = std::numeric_limits<std::int32_t>::max();
}

// Fills only what is still unset; a codec or picture size already known stays.
void HEVCAnalyser::setDefaults()
{
    VideoParams& video = m_movie->video;
    video.videoClass = videoClassOf(CodecFamily::Hevc);
    if (m_movie->audio.codec.empty()) m_movie->audio.codec = "mp4a";
    if (video.width == 0) video.width = kDefaultWidth;
    if (video.height == 0) video.height = kDefaultHeight;
}

void HEVCAnalyser::finish(ScanBuffer& input)
{
    // Has to precede assemble, which may open the very first sample here and then needs
    // m_mdatStart for the preamble.
    resolveMdatStart(input);
    m_movie->set_hevc_layout(1);
    VANTREL_LOG(Logger::INFO, "NAL count=" << m_unitCount);
    setDefaults();
    assemble(input, true);
    // The audio after the last picture, up to the end of the data.
    if (m_sampleIndex > 0 && sameClip()) {
        // m_prevSampleEnd is final only after the assemble above. Without an emitted picture, or
        // once the clip has changed, no trailing sound is handed over.
        const auto end = static_cast<std::uint64_t>(dataEnd(input));
        emitAudioSamples(input, m_prevSampleEnd, end, true);
    }
    VANTREL_LOG(Logger::INFO, "Video_Sample Count=" << m_sampleIndex);
}

// m_clip is the clip counter as it stood when the latest sample was opened; a difference means the
// gap lies between two clips, and its sound is left out.
bool HEVCAnalyser::sameClip() const
{
    return m_clip == m_movie->clipCounter;
}

std::uint64_t HEVCAnalyser::endOf(std::size_t i) const
{
    return m_units[i].offset + static_cast<std::uint64_t>(m_units[i].length);
}

// Can be called again whenever units have been added: m_nextUnit keeps the place inside the open
// sample between calls.
void HEVCAnalyser::assemble(ScanBuffer& input, bool atEnd)
{
    while (m_nextUnit < m_units.size()) {
        const std::size_t i = m_nextUnit;
        if (!m_sampleOpen) openSample(input, i);
        switch (endsVideoSample(i, atEnd)) {
        case SampleEnd::Wait:
            // Nothing is advanced, so the next call asks about the same unit again, then with its
            // successor present.
            return;
        case SampleEnd::Continues:
            ++m_nextUnit;
            break;
        case SampleEnd::Ends:
            emitVideoSample(input, i);
            closeSample(i);
            break;
        case SampleEnd::Drop:
            VANTREL_LOG(Logger::INFO, "Video_Sample Dropped units without a picture ofs=$"
                                          << std::hex << m_sampleStart << " len=$" << endOf(i) - m_sampleStart);
            closeSample(i);
            break;
        }
    }
}

// Also runs for dropped or refused samples, so their bytes are not taken for sound later. With
// last = 2 and five units, three are erased and the fourth becomes m_units[0]; references into
// m_units do not survive this.
void HEVCAnalyser::closeSample(std::size_t last)
{
    m_prevSampleEnd = endOf(last);
    m_units.erase(m_units.begin(), m_units.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    m_nextUnit = 0;
    m_sampleOpen = false;
}

void HEVCAnalyser::openSample(ScanBuffer& input, std::size_t first)
{
    const H265Header& unit = m_units[first];
    // A sample begins at its first unit's length field.
    m_sampleStart = unit.offset - 4;
    // Only AAC gaps are walked ahead: the AAC part finds at the first run whether they are.
    if (unit.isRunStart) m_aacAudio.tookVideo(input, static_cast<std::int64_t>(m_sampleStart));
    // Sound is looked for only in front of the very first unit and at run starts, as units inside
    // a run lie back to back.
    if (!m_anyUnitHandled) {
        emitPreamble(input);
    } else if (unit.isRunStart && sameClip()) {
        emitAudioSamples(input, m_prevSampleEnd, m_sampleStart);
    }
    m_anyUnitHandled = true;
    // Updated only after sameClip has compared the previous sample's clip with the current one.
    m_clip = m_movie->clipCounter;
    m_sampleOpen = true;
}

// Decides on the pair of unit i and its successor, so the last unit held usually has to wait. At
// the end of the scan a picture is closed instead, while prefix units alone are dropped.
HEVCAnalyser::SampleEnd HEVCAnalyser::endsVideoSample(std::size_t i, bool atEnd)
{
    const H265Header& unit = m_units[i];
    const bool last = i + 1 >= m_units.size();
    if (unit.isPrefixUnit()) {
        // Parameter sets, delimiters and prefix SEI join the picture after them.
        if (last) return atEnd ? SampleEnd::Drop : SampleEnd::Wait;
        return m_units[i + 1].isRunStart ? SampleEnd::Drop : SampleEnd::Continues;
    }
    // The flag settles it without a successor, which lets a picture be handed over at once.
    if (unit.endsPicture) return SampleEnd::Ends;
    if (last) return atEnd ? SampleEnd::Ends : SampleEnd::Wait;
    H265Header& next = m_units[i + 1];
    if (next.isRunStart) return SampleEnd::Ends;
    // A suffix SEI closes the picture in front of it.
    if (next.isSuffixSei()) return SampleEnd::Continues;
    // Behind a suffix SEI nothing but another suffix SEI joins. Slices merge only with the same
    // unit type, as the segments of one picture share it.
    if (unit.isSuffixSei() || !next.isSlice() || next.nal_unit_type != unit.nal_unit_type) return SampleEnd::Ends;
    const std::shared_ptr<HEVC::Slice> slice = unit.getSlice();
    const std::shared_ptr<HEVC::Slice> nextSlice = next.getSlice();
    // Segment addresses must grow within a picture: 0, 120, 240 merge into one sample, and a
    // following 0 or 120 starts the next. A slice whose header is not available ends the sample
    // too.
    if (!slice || !nextSlice || nextSlice->first_slice_segment_in_pic_flag != 0
        || nextSlice->slice_segment_address <= slice->slice_segment_address)
        return SampleEnd::Ends;
    VANTREL_LOG(Logger::DEBUG, "Video_Sample Merging this Slice ofs=$"
                                   << std::hex << unit.offset << " len=$" << unit.length << std::dec
                                   << " ssaddr=$" << nextSlice->slice_segment_address << " poc=" << unit.poc
                                   << " idx+1=" << i + 1);
    // Passed from segment to segment, so the whole picture carries the order count of its first
    // slice.
    next.poc = unit.poc;
    return SampleEnd::Continues;
}

// Both refusals return before m_sampleIndex moves, so a sample not written takes no place in the
// timing of the later ones.
void HEVCAnalyser::emitVideoSample(ScanBuffer& input, std::size_t last)
{
    const auto firstSlice = std::find_if(m_units.begin(), m_units.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                                         [](const H265Header& unit) { return unit.isSlice(); });
    const std::uint64_t end = endOf(last);
    const std::uint64_t length = end - m_sampleStart;
    if (firstSlice == m_units.begin() + static_cast<std::ptrdiff_t>(last) + 1) {
        VANTREL_LOG(Logger::INFO, "Video_Sample Dropped units without a picture ofs=$"
                                      << std::hex << m_sampleStart << " len=$" << length);
        return;
    }
    if (length > kLargestSample) {
        VANTREL_LOG(Logger::WARNING, "Video_Sample too large for one sample, refused ofs=$"
                                         << std::hex << m_sampleStart << " len=$" << length);
        return;
    }
    const std::int64_t poc = firstSlice->poc;
    // Needs the index of this sample counted from 0, hence before the increment.
    const std::int64_t compofs = compositionOffset(poc);
    ++m_sampleIndex;
    if (m_sampleIndex == 1) m_state.frameStart = static_cast<std::int64_t>(m_units.front().offset);
    // The casts keep the low 32 bits of a negative offset: -1000 is passed as 4294966296.
    m_movie->add_video_samples(input, m_sampleStart, static_cast<std::int32_t>(length),
                               static_cast<std::uint32_t>(static_cast<std::uint64_t>(compofs)), firstSlice->isIrap());
    m_state.lastVideoEnd = static_cast<std::int64_t>(end);
    VANTREL_LOG(Logger::INFO, "Video_Sample ofs=$" << std::hex << m_sampleStart << " len=$" << length << std::dec
                                                   << " st_idx=0 idx_len=" << last + 1 << " poc=" << poc
                                                   << " s_idx=" << m_sampleIndex - 1 << " c_ofs=" << compofs);
}

// The offset is the distance between display place and decoding place, in frames times
// frameDuration. With order counts 0, 4, 2, 1 for samples 0 to 3, the frames are 0, 3, 0 and -2.
// An order count of 0 starts a new base at the current sample; if the first picture has another
// count, that count becomes the base.
std::int64_t HEVCAnalyser::compositionOffset(std::int64_t poc)
{
    const auto s = static_cast<std::int64_t>(m_sampleIndex);
    if (poc == 0) {
        m_basePoc = 0;
        m_baseIndex = m_sampleIndex;
    }
    if (m_basePoc < 0) m_basePoc = poc;
    if (poc == 0) return 0;
    const std::int64_t frames = poc - (m_basePoc + (s - static_cast<std::int64_t>(m_baseIndex)));
    return frames * static_cast<std::int64_t>(m_movie->video.frameDuration);
}

void HEVCAnalyser::emitPreamble(ScanBuffer& input)
{
    // A start of 0 means the media data's beginning is not known, so there is nothing to measure
    // from.
    if (m_mdatStart == 0 || m_units.empty()) return;
    const std::uint64_t first = m_units.front().offset - 4;
    if (first <= m_mdatStart) return;
    const std::uint64_t length = first - m_mdatStart;
    // A stretch of zeros is padding, not sound.
    if (!isNonZeroBlock(input, m_mdatStart, length)) return;
    VANTREL_LOG(Logger::INFO, "Audio_Sample Preamble len=0x" << std::hex << length);
    emitAudioSamples(input, m_mdatStart, first);
}

// A stretch in front of a data chunk is passed on as a tail, because no picture follows it
// directly. For a gap of 1000 to 5000 with data at 3000 to 3200, 1000 to 3000 counts as a tail and
// 3200 to 5000 keeps the caller's flag.
void HEVCAnalyser::emitAudioSamples(ScanBuffer& input, std::uint64_t start, std::uint64_t end, bool tail)
{
    if (end <= start) return;
    // The sound analyser takes the chunks of its codec; the data chunks are the gap's.
    if (m_settings.pcm || m_settings.aac) {
        m_dataGaps.takeDataOf(input, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end));
        return;
    }
    // Sound in front of the first picture finds no video end yet; its own start stands in.
    if (m_state.lastVideoEnd == 0) m_state.lastVideoEnd = static_cast<std::int64_t>(start);
    if (!m_dataGaps.active()) {
        emitSoundSamples(input, start, end, tail);
        return;
    }
    // The data chunks of the gap are no sound: the stretches around them are.
    for (const DataTrackGaps::Stretch& sound :
         m_dataGaps.soundOf(input, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)))
        emitSoundSamples(input, static_cast<std::uint64_t>(sound.start), static_cast<std::uint64_t>(sound.end),
                         tail || sound.end != static_cast<std::int64_t>(end));
}

void HEVCAnalyser::emitSoundSamples(ScanBuffer& input, std::uint64_t start, std::uint64_t end, bool tail)
{
    // For audio other than AAC this stays at start, and the whole stretch becomes one sample.
    std::uint64_t rest = start;
    if (InterleavedTracksHandover::wanted(*m_movie)) {
        emitTracksChunks(input, start, end, tail);
        return;
    }
    // However short the gap, AAC is handed over frame by frame: a gap of two
    // frames as one sample is one frame to a decoder and half the time.
    if (m_movie->audio.family() == CodecFamily::Aac) rest = emitAacFrames(input, start, end, tail);
    if (rest < end) emitRemainingSection(input, rest, end, tail);
}

// If frames cover 1000 to 4600 of a gap up to 5000, 4600 is returned and the caller hands over the
// rest as one sample. In a tail those 400 bytes become a meta sample and 5000 is returned, which
// leaves the caller nothing.
std::uint64_t HEVCAnalyser::emitAacFrames(ScanBuffer& input, std::uint64_t start, std::uint64_t end, bool tail)
{
    VANTREL_LOG(Logger::INFO, "Audio_Sample PRE ofs=$" << std::hex << start << " len=$" << end - start);
    const auto framed = static_cast<std::uint64_t>(
        m_aacAudio.handOverAudio(input, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end), tail).end);
    // A gap without a frame is kept as meta data; so is what no frame covers
    // after the last picture, where the data simply ends (a recording cut
    // short, the next atom).
    if (framed == start || (tail && framed < end)) {
        addMetaSample(input, framed, end);
        return end;
    }
    return framed;
}

void HEVCAnalyser::emitTracksChunks(ScanBuffer& input, std::uint64_t start, std::uint64_t end, bool tail)
{
    const auto framed = static_cast<std::uint64_t>(
        m_tracksAudio.handOverAudio(input, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end), tail).end);
    // What no track's chunk covers is no track's sound: none of them takes it whole.
    if (framed < end)
        VANTREL_LOG(Logger::INFO, "Audio_Sample no track's chunk at ofs=$" << std::hex << framed << " len=$"
                                                                           << end - framed << ": not handed over");
}

void HEVCAnalyser::addMetaSample(ScanBuffer& input, std::uint64_t start, std::uint64_t end)
{
    // The length is capped at kLargestSample before it is narrowed to 32 bits.
    m_movie->add_meta_sample(input, start, static_cast<std::uint32_t>(std::min(end - start, kLargestSample)));
    VANTREL_LOG(Logger::INFO, "Meta_Sample ofs=$" << std::hex << start << " len=$" << end - start);
}

void HEVCAnalyser::emitRemainingSection(ScanBuffer& input, std::uint64_t start, std::uint64_t end, bool tail)
{
    const auto from = static_cast<std::int64_t>(start);
    // Nothing handed over: too large for one sample (logged by the part).
    if (m_wholeAudio.handOverAudio(input, from, static_cast<std::int64_t>(end), tail).end == from) return;
    VANTREL_LOG(Logger::INFO, "Audio_Sample Remaining Section ofs=$" << std::hex << start << " len=$" << end - start);
}

bool HEVCAnalyser::isNonZeroBlock(ScanBuffer& input, std::uint64_t offset, std::uint64_t length)
{
    // In bounded pieces: the range comes from the file's own layout.
    while (length > 0) {
        const std::uint64_t piece = std::min(length, kZeroScanPiece);
        const ScanBlock block = input.readBlock(offset, static_cast<std::int64_t>(piece));
        // A read that yields nothing ends the search as if only zeros were left; going on would
        // never shorten the range.
        if (block.size() == 0) return false;
        if (std::any_of(block.data(), block.data() + block.size(), [](std::uint8_t b) { return b != 0; }))
            return true;
        offset += block.size();
        length -= std::min<std::uint64_t>(length, block.size());
    }
    return false;
}
