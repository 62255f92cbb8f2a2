#include "analysers/video/JPEGAnalyser.h"

#include "analysers/audio/gap/GapAudio.h"
#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"

#include <iomanip>
#include <limits>

namespace {
constexpr std::int32_t kDefaultWidth = 1280;
constexpr std::int32_t kDefaultHeight = 720;
constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;

// Markers that stand alone, without a length field.
bool isStandalone(std::uint8_t marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// The start and end markers: FF D8 FF, FF D9.
std::uint32_t findMarker(const std::uint8_t* window, std::uint32_t count, std::uint32_t available)
{
    return searchCandidates(window, count, available, 0, kMarker, [](const std::uint8_t* p, std::uint32_t n) {
        return n >= 2 && (p[1] == kEndOfImage || (p[1] == kStartOfImage && n >= 3 && p[2] == kMarker));
    });
}

const StartCodeFamily kJpeg{CodecFamily::Jpeg, findMarker};
}

// Start of frame markers: C0 to CF but for the table markers C4, C8 and CC.
bool isStartOfFrame(std::uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::int64_t jpegSegmentsEnd(ScanBuffer& input, std::int64_t offset)
{
    return readJpegHeader(input, offset).segmentsEnd;
}

JpegHeader readJpegHeader(ScanBuffer& input, std::int64_t offset)
{
    JpegHeader header;
    std::int64_t& position = header.segmentsEnd;
    position = offset + 2;
    for (int segment = 0; segment < JPEGAnalyser::maxSegments; ++segment) {
        if (position - offset > JPEGAnalyser::maxHeaderBytes) break;
        const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(position), 9);
        if (block.size() < 4 || block.data()[0] != kMarker) break;
        const std::uint8_t marker = block.data()[1];
        if (marker == kMarker) {
            ++position; // fill byte
            continue;
        }
        if (isStandalone(marker)) {
            position += 2;
            continue;
        }
        header.scanReached = marker == kStartOfScan;
        if (marker == kStartOfScan || marker == kStartOfImage || marker == kEndOfImage) break;
        const std::int64_t length = block.data()[2] << 8 | block.data()[3];
        if (length < 2) break;
        // Precision, then the lines and the samples a line.
        if (isStartOfFrame(marker) && block.size() == 9) {
            header.height = block.data()[5] << 8 | block.data()[6];
            header.width = block.data()[7] << 8 | block.data()[8];
        }
        position += 2 + length;
    }
    return header;
}

JPEGAnalyser::JPEGAnalyser(OutputMovie* movie, ScanView scan)
    : StartCodeAnalyser(movie, scan, kJpeg)
    , m_audio(movie, scan, "jpega at ")
{
}

bool JPEGAnalyser::probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    if (available < 2 || window[0] != kMarker || !classMatches()) return false;
    const bool frameOpen = m_state.frameStart != 0;
    // Inside the open frame's marker segments: a thumbnail's markers.
    if (frameOpen && offset < m_segmentsEnd) return false;
    if (available >= 3 && window[1] == kStartOfImage && window[2] == kMarker) return true;
    return frameOpen && window[1] == kEndOfImage;
}

bool JPEGAnalyser::analyse(std::int64_t offset, ScanBuffer& input)
{
    const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(offset), 4);
    if (block.size() < 2) return false;
    if (block.data()[1] == kStartOfImage)
        startFrame(offset, input);
    else
        endFrame(offset, input);
    return false;
}

void JPEGAnalyser::startFrame(std::int64_t offset, ScanBuffer& input)
{
    VideoParams& video = m_movie->video;
    // Only a size the movie had before the defaults below judges frames.
    if (!m_sizeTold) m_sizeTold = video.width > 0 && video.height > 0 ? 1 : -1;
    const JpegHeader header = readJpegHeader(input, offset);
    if (!fitsMovie(header)) {
        VANTREL_LOG(Logger::DEBUG, "jpeg start marker at " << offset << ": no frame of the movie's size; passed over");
        return;
    }
    video.videoClass = videoClassOf(CodecFamily::Jpeg);
    if (m_movie->audio.codec.empty()) m_movie->audio.codec = "twos";
    if (video.width == 0) video.width = kDefaultWidth;
    if (video.height == 0) video.height = kDefaultHeight;
    m_state.frameStart = offset;
    m_segmentsEnd = header.segmentsEnd;
}

bool JPEGAnalyser::fitsMovie(const JpegHeader& header) const
{
    // A frame's header runs to its scan and names its size: the movie's, or
    // half its height for one field of an interlaced frame. Random bytes
    // (an H.264 recording) hold start markers now and then.
    const VideoParams& video = m_movie->video;
    if (!header.scanReached || header.width == 0 || header.height == 0) return false;
    if (m_sizeTold < 0) return true;
    return header.width == video.width && (header.height == video.height || header.height == (video.height + 1) / 2);
}

void JPEGAnalyser::handOverAudio(std::int64_t frameOffset, ScanBuffer& input)
{
    if (m_settings.pcm || m_state.frameEnd == 0) return;
    m_audio.handOverGap(input, m_state.frameEnd + 1, frameOffset);
}

bool JPEGAnalyser::holdsLastFrame() const
{
    // Another analyser's frames set their own class; the last frame is ours only while the class is.
    return m_movie->video.videoClass.family() == CodecFamily::Jpeg && m_state.frameEnd > 0 && !m_settings.pcm;
}

std::int64_t JPEGAnalyser::lastClipEnd(const ScanBuffer& input) const
{
    const std::int64_t start = m_state.frameEnd + 1;
    const std::int64_t cut = m_state.frameStart >= start ? m_state.frameStart : 0;
    return trailingAudioEnd(input, m_settings, start, cut);
}

void JPEGAnalyser::endClip(std::int64_t end, ScanBuffer& input)
{
    if (holdsLastFrame()) m_audio.handOverTrailing(input, m_state.frameEnd + 1, end);
}

void JPEGAnalyser::endFrame(std::int64_t offset, ScanBuffer& input)
{
    if (m_state.frameStart <= 0) return;
    const std::int64_t frameStart = m_state.frameStart;
    const std::int64_t size = offset + 1 - frameStart + 1;
    VANTREL_LOG(Logger::INFO, "jpeg  at " << std::setw(11) << frameStart << "  size=" << std::setw(10) << size);
    m_state.frameStart = 0;
    if (size > std::numeric_limits<std::int32_t>::max()) {
        // No frame: the audio stays measured from the last frame taken.
        VANTREL_LOG(Logger::ERROR, "add_video_samples: invalid size (" << size << ")");
        return;
    }
    m_audio.tookVideo(input, frameStart);
    // Only a frame that ends bounds the gap before it: a start marker in
    // the sound opens no frame, and the audio never starts off its samples.
    handOverAudio(frameStart, input);
    m_movie->add_video_samples(input, static_cast<std::uint64_t>(frameStart), static_cast<std::int32_t>(size), 0);
    m_state.frameEnd = offset + 1;
    m_state.lastVideoEnd = offset + 2;
}
