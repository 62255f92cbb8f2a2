/*
 * Recognises frames by their identifier, checks the size they name and hands each accepted one to
 * the movie as a single video sample. The candidate search and the probe share one identifier
 * test; analyse then settles the size, hands over the audio lying between the previous frame and
 * this one, and only after that records the new frame. The marks frameStart and frameEnd carry the
 * last frame from one call to the next, so a gap is measured from them. Audio behind the last
 * frame has no following frame to trigger it and is handed over by finish or endClip.
 */
#include "analysers/ProResAnalyser.h"

#include "analysers/CandidateSearch.h"
#include "analysers/GapAudio.h"
#include "analysers/ScanInfo.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "qt/codec_table.h"

#include <algorithm>
#include <iomanip>
#include <limits>

namespace {
constexpr std::uint32_t kHeaderBytes = 512;
constexpr std::uint32_t kIdentifierAt = 4;
// Interlaced frames hold two pictures; the log shows no more.
constexpr int kMaxPictures = 2;
constexpr std::uint32_t kMinPictureSize = 8;

std::uint32_t readBE16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}

// The length test comes first, so a window shorter than 8 bytes is refused without being read past
// its end.
bool hasIdentifier(const std::uint8_t* bytes, std::uint32_t available)
{
    return available >= kIdentifierAt + 4 && bytes[4] == 'i' && bytes[5] == 'c' && bytes[6] == 'p' && bytes[7] == 'f';
}
}

ProResAnalyser::ProResAnalyser(OutputMovie* movie, ScanInfo* scanInfo)
    : StreamAnalyser(movie, scanInfo)
{
}

bool ProResAnalyser::classMatches() const
{
    return m_movie->video.videoClass.admits(CodecFamily::ProRes);
}

bool ProResAnalyser::probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    (void)offset;
    return hasIdentifier(window, available) && classMatches();
}

std::uint32_t ProResAnalyser::nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
    std::uint32_t available)
{
    (void)offset;
    // With the class not admitted probe answers false everywhere, so the whole window can be
    // passed over.
    if (!classMatches()) return count;
    return searchCandidates(window, count, available, kIdentifierAt, 'i', hasIdentifier);
}

std::int64_t ProResAnalyser::frameSize(std::int64_t offset, const std::uint8_t* header, ScanBuffer& input)
{
    std::int64_t size = readBE32(header);
    const RefFile* ref = m_movie->refFile;
    // A reference whose video samples all have one size sizes every frame.
    const std::uint32_t refMax = ref ? ref->getVideoSampleSizeMax() : 0;
    // Equal smallest and largest sizes mean a constant frame size, which then replaces the one
    // read from the header.
    if (refMax > 0 && refMax == ref->getVideoSampleSizeMin()) {
        size = refMax;
        VANTREL_LOG(Logger::DEBUG, "using framesz=" << std::setw(11) << size);
    }
    // The header's length field counts from byte 8, behind size and identifier: a field of 148
    // puts the header's end at 156, and a frame must be larger than that.
    const std::int64_t headerEnd = 8 + static_cast<std::int64_t>(readBE16(header + 8));
    const auto left = static_cast<std::int64_t>(input.fileSize()) - offset;
    // A frame that runs past the end of the input is refused below, but its position is kept for
    // finish, which uses it to find where the trailing audio ends.
    if (size > left && size > headerEnd) m_cutFrame.note(offset, m_scanInfo->frameEnd);
    // The size must fit the 32-bit parameter of the hand-over. With a largest reference sample of
    // 100000 bytes, sizes up to 1600000 pass.
    const bool plausible = size > headerEnd && size <= left && size <= std::numeric_limits<std::int32_t>::max()
                           && (refMax == 0 || size <= maxSizeOverReference * refMax);
    if (!plausible) {
        VANTREL_LOG(Logger::DEBUG, "prores frame refused at " << offset << "  size=" << size);
        return 0;
    }
    return size;
}

bool ProResAnalyser::analyse(std::int64_t offset, ScanBuffer& input)
{
    // Near the end of the input the block may come back shorter than asked for.
    const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(offset), kHeaderBytes);
    // The header fields read lie in the first 21 bytes.
    if (block.size() < 21) return false;
    const std::uint8_t* header = block.data();
    VANTREL_LOG(Logger::DEBUG, "prores framesz=" << readBE32(header) << " dim=" << readBE16(header + 16) << "x"
                                                 << readBE16(header + 18) << " flags=" << int {header[20]});
    const std::int64_t size = frameSize(offset, header, input);
    if (size == 0) return false;
    // Logging the pictures costs extra reads of the input, so it is done only when the log shows
    // them.
    if (Logger::enabled(Logger::DEBUG)) logPictures(offset, size, 8 + readBE16(header + 8), input);

    // This must run before the marks change: the gap's start is taken from the previous frame's
    // frameEnd.
    handOverAudioBefore(offset, input);
    m_scanInfo->frameStart = offset;
    // frameEnd is the last byte of the frame, not the one after: offset 1000 and size 500 give
    // 1499, and the next gap starts at 1500.
    m_scanInfo->frameEnd = offset + size - 1;
    VANTREL_LOG(Logger::INFO, "prores   at " << std::setw(11) << offset << "  size=" << std::setw(10) << size);
    m_movie->add_video_samples(input, static_cast<std::uint64_t>(offset), static_cast<std::int32_t>(size), 0);
    m_scanInfo->offset = offset + size;
    return true;
}

void ProResAnalyser::logPictures(std::int64_t offset, std::int64_t size, std::uint32_t firstPicture,
    ScanBuffer& input) const
{
    std::int64_t p = firstPicture;
    for (int picture = 0; picture < kMaxPictures && p < size; ++picture) {
        const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(offset + p), 7);
        if (block.size() < 7) return;
        const std::uint32_t pictureSize = readBE32(block.data() + 1);
        VANTREL_LOG(Logger::DEBUG, "  pichdrsz=" << int {block.data()[0]} << " picdatasz=" << pictureSize
                                                 << " slicecount=" << readBE16(block.data() + 5));
        // Too small a size ends the listing; a size of 0 would show the same picture again.
        if (pictureSize < kMinPictureSize) return;
        p += pictureSize;
    }
}

void ProResAnalyser::handOverAudioBefore(std::int64_t offset, ScanBuffer& input)
{
    // Without an earlier frame there is no gap to measure, and with "pcm" or "aac" on, another
    // analyser finds the audio.
    if (m_scanInfo->frameStart <= 0 || m_scanInfo->pcm || m_scanInfo->aac) return;
    const std::int64_t gapStart = m_scanInfo->frameEnd + 1;
    const std::int64_t frame = pcmGapFrameBytes(*m_movie);
    const std::int64_t chunk = gapAudioUnit(*m_movie, audioChunkSize());
    if (chunk <= 0 || offset - gapStart < chunk) return;
    // A recording ended in the gap and this frame opens the next one: its
    // audio is what followed the last frame, never the atoms before this one.
    const std::int64_t atom = containerAtomAt(input, gapStart, offset);
    if (atom < offset) {
        handOverTrailingAudio(atom, input);
        return;
    }
    const RefFile* ref = m_movie->refFile;
    const std::int64_t stopGap = usableStopGap(ref ? ref->getAudioChunksStopGap() : 0, offset - gapStart);
    // PCM: the whole gap in whole frames, however many chunks of whatever
    // size it holds. No audio reaches over a frame this analyser refused.
    std::int64_t end = offset - stopGap;
    const std::int64_t refused = patternAt(input, gapStart + kIdentifierAt, end, "icpf", 4);
    // The identifier lies 4 bytes into its frame, so a match at 5004 moves the end to 5000. The
    // search starts those 4 bytes into the gap to keep the end from falling before it.
    if (refused < end) end = refused - kIdentifierAt;
    const std::int64_t size = frame > 0 ? wholeChunkBytes(gapStart, end, frame) : chunk;
    // Audio is placed against the end of the gap, leaving spare bytes behind the previous frame.
    // With an end of 9984 and a chunk of 4000 it starts at 5984. The end may have moved forward
    // since the gap was measured, so the chunk is checked against the gap's start again.
    const std::int64_t start = end - size;
    if (size == 0 || start < gapStart) return;
    m_scanInfo->lastVideoEnd = start;
    VANTREL_LOG(Logger::INFO, "prores a at " << std::setw(11) << start << "  size=" << std::setw(10) << size);
    handOverGapAudio(*m_movie, input, start, size);
}

std::int64_t ProResAnalyser::audioChunkSize() const
{
    return m_movie->refFile ? m_movie->refFile->getAudioChunksSizeAll() : 0;
}

bool ProResAnalyser::holdsLastFrame() const
{
    // Another analyser's frames set their own class; the last frame is ours only while the class is.
    return classMatches() && m_scanInfo->frameStart > 0 && !m_scanInfo->pcm && !m_scanInfo->aac;
}

void ProResAnalyser::handOverTrailingAudio(std::int64_t end, ScanBuffer& input)
{
    // Here the audio is placed directly behind the last frame, since no following frame fixes its
    // end.
    const std::int64_t start = m_scanInfo->frameEnd + 1;
    const std::int64_t size = trailingAudioBytes(*m_movie, input, start, end, gapAudioUnit(*m_movie, audioChunkSize()));
    if (size == 0) return;
    VANTREL_LOG(Logger::INFO, "prores a at " << std::setw(11) << start << "  size=" << std::setw(10) << size);
    // The mark moves only when the hand-over reports success.
    if (handOverGapAudio(*m_movie, input, start, size)) m_scanInfo->lastVideoEnd = start;
}

void ProResAnalyser::finish(ScanBuffer& input)
{
    if (!holdsLastFrame()) return;
    handOverTrailingAudio(trailingAudioEnd(input, *m_scanInfo, m_scanInfo->frameEnd + 1, m_cutFrame.at()), input);
}

void ProResAnalyser::endClip(std::int64_t end, ScanBuffer& input)
{
    if (holdsLastFrame()) handOverTrailingAudio(end, input);
}
