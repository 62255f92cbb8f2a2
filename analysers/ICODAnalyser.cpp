#include "analysers/ICODAnalyser.h"

#include "analysers/CandidateSearch.h"
#include "analysers/GapAudio.h"
#include "analysers/ScanInfo.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <array>
#include <iomanip>

namespace {
// Picture widths of the codec's recording formats, for a movie whose width is unknown.
constexpr std::array<std::int32_t, 4> kKnownWidths{1920, 1440, 1280, 960};

std::int32_t readBE16(const std::uint8_t* p)
{
    return p[0] * 256 + p[1];
}
}

ICODAnalyser::ICODAnalyser(OutputMovie* movie, ScanInfo* scanInfo)
    : StreamAnalyser(movie, scanInfo)
    , m_audioChunkSize(movie->refFile ? movie->refFile->getAudioChunksSizeAll() : 0)
{
}

bool ICODAnalyser::classMatches() const
{
    return m_movie->video.videoClass.admits(CodecFamily::Icod);
}

bool ICODAnalyser::headerMatches(const std::uint8_t* bytes, std::uint32_t available) const
{
    if (available < 8 || bytes[0] != 0x01 || bytes[1] != 0x16) return false;
    const std::int32_t width = readBE16(bytes + 6);
    const std::int32_t known = m_movie->video.width;
    if (known != 0) return width == known;
    for (std::int32_t w : kKnownWidths)
        if (width == w) return true;
    return false;
}

bool ICODAnalyser::probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    (void)offset;
    return headerMatches(window, available) && classMatches();
}

std::uint32_t ICODAnalyser::nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
    std::uint32_t available)
{
    (void)offset;
    if (!classMatches()) return count;
    return searchCandidates(window, count, available, 0, 0x01,
        [this](const std::uint8_t* p, std::uint32_t left) { return headerMatches(p, left); });
}

bool ICODAnalyser::analyse(std::int64_t offset, ScanBuffer& input)
{
    const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(offset), headerBytes);
    if (block.size() < headerBytes) return false;
    const std::int64_t size = static_cast<std::int32_t>(readBE32(block.data() + 2));
    const std::int32_t width = readBE16(block.data() + 6);
    const std::int32_t height = readBE16(block.data() + 8);
    VANTREL_LOG(Logger::INFO, "AIC   at " << std::setw(11) << offset << "  size=" << std::setw(10) << size
                                          << "  dim=" << width << " x " << height);
    // A frame holds at least its header.
    if (size < headerBytes || size >= sizeLimit) {
        VANTREL_LOG(Logger::ERROR, "framesize too high (" << size << ")");
        return false;
    }
    if (static_cast<std::int64_t>(input.fileSize()) - offset < size) {
        VANTREL_LOG(Logger::DEBUG, "AIC frame runs past the end of the input at " << offset);
        m_cutFrame.note(offset, m_scanInfo->lastVideoEnd - 1);
        return false;
    }

    VideoParams& video = m_movie->video;
    if (video.width == 0) video.width = width;
    if (video.height == 0) video.height = height;
    video.videoClass = videoClassOf(CodecFamily::Icod);
    if (m_movie->audio.codec.empty()) m_movie->audio.codec = "sowt";

    handOverAudioBefore(offset, input);
    m_movie->add_video_samples(input, static_cast<std::uint64_t>(offset), static_cast<std::int32_t>(size), 0);
    m_scanInfo->lastVideoEnd = offset + size;
    m_scanInfo->offset = offset + size;
    return true;
}

std::int64_t ICODAnalyser::audioUnit() const
{
    return gapAudioUnit(*m_movie, m_audioChunkSize);
}

void ICODAnalyser::handOverAudioBefore(std::int64_t offset, ScanBuffer& input)
{
    if (m_scanInfo->lastVideoEnd == 0 || audioUnit() <= 0) return;
    // Whole units that end right before the frame (PCM frames: the whole
    // gap, whatever chunks it holds); the leading rest of the gap is dropped.
    const std::int64_t size = wholeChunkBytes(m_scanInfo->lastVideoEnd, offset, audioUnit());
    if (size == 0) return;
    // A recording ended in the gap and this frame opens the next one: its
    // audio is what followed the last frame, never the atoms before this one.
    const std::int64_t atom = containerAtomAt(input, m_scanInfo->lastVideoEnd, offset);
    if (atom < offset) {
        handOverTrailingAudio(atom, input);
        return;
    }
    const std::int64_t start = offset - size;
    m_scanInfo->lastVideoEnd = start;
    m_scanInfo->gapEnd = offset - 1;
    VANTREL_LOG(Logger::INFO, "audio at " << std::setw(11) << start << "  size=" << std::setw(10) << size);
    if (!m_scanInfo->pcm) handOverGapAudio(*m_movie, input, start, size);
}

bool ICODAnalyser::holdsLastFrame() const
{
    // Another analyser's frames set their own class; the last frame is ours only while the class is.
    return classMatches() && m_scanInfo->lastVideoEnd != 0 && audioUnit() > 0;
}

void ICODAnalyser::handOverTrailingAudio(std::int64_t end, ScanBuffer& input)
{
    // After the last frame the audio starts right behind it; the input may end inside a chunk.
    const std::int64_t start = m_scanInfo->lastVideoEnd;
    const std::int64_t size = trailingAudioBytes(*m_movie, input, start, end, audioUnit());
    if (size == 0) return;
    m_scanInfo->gapEnd = start + size - 1;
    VANTREL_LOG(Logger::INFO, "audio at " << std::setw(11) << start << "  size=" << std::setw(10) << size);
    if (!m_scanInfo->pcm) handOverGapAudio(*m_movie, input, start, size);
}

void ICODAnalyser::finish(ScanBuffer& input)
{
    if (!holdsLastFrame()) return;
    const std::int64_t start = m_scanInfo->lastVideoEnd;
    handOverTrailingAudio(trailingAudioEnd(input, *m_scanInfo, start, m_cutFrame.at()), input);
}

void ICODAnalyser::endClip(std::int64_t end, ScanBuffer& input)
{
    if (holdsLastFrame()) handOverTrailingAudio(end, input);
}
