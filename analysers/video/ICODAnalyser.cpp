/*
 * Tells frames of this codec from other bytes by their header and reads each frame's length from
 * it. opensFrame tests the bytes at hand; acceptFrame reads the whole header, checks the size and
 * returns it, or 0 to refuse. Both work on the movie's width: while it is 0 a few known widths
 * pass, and the first accepted frame then fixes it for all later ones.
 */
#include "analysers/video/ICODAnalyser.h"

#include "analysers/ScanInfo.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"

#include <array>
#include <iomanip>

namespace {
// Picture widths of the codec's recording formats, for a movie whose width is unknown.
constexpr std::array<std::int32_t, 4> kKnownWidths{1920, 1440, 1280, 960};

std::int32_t readBE16(const std::uint8_t* p)
{
    return p[0] * 256 + p[1];
}

const FrameFamily kIcod{CodecFamily::Icod, 0, 0x01, nullptr, "audio at ", true};
}

ICODAnalyser::ICODAnalyser(OutputMovie* movie, ScanView scan)
    : FrameSizedAnalyser(movie, scan, kIcod)
{
}

bool ICODAnalyser::opensFrame(std::int64_t offset, const std::uint8_t* bytes, std::uint32_t available) const
{
    (void)offset;
    // The width ends at byte 7, so fewer than 8 bytes cannot be judged.
    if (available < 8 || bytes[0] != 0x01 || bytes[1] != 0x16) return false;
    const std::int32_t width = readBE16(bytes + 6);
    const std::int32_t known = m_movie->video.width;
    if (known != 0) return width == known;
    for (std::int32_t w : kKnownWidths)
        if (width == w) return true;
    return false;
}

std::int64_t ICODAnalyser::acceptFrame(std::int64_t offset, ScanBuffer& input)
{
    const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(offset), headerBytes);
    if (block.size() < headerBytes) return 0;
    // A size with its top bit set turns negative here and fails the lower limit below.
    const std::int64_t size = static_cast<std::int32_t>(readBE32(block.data() + 2));
    const std::int32_t width = readBE16(block.data() + 6);
    const std::int32_t height = readBE16(block.data() + 8);
    VANTREL_LOG(Logger::INFO, "AIC   at " << std::setw(11) << offset << "  size=" << std::setw(10) << size
                                          << "  dim=" << width << " x " << height);
    // A frame holds at least its header.
    if (size < headerBytes || size >= sizeLimit) {
        VANTREL_LOG(Logger::ERROR, "framesize too high (" << size << ")");
        return 0;
    }
    if (runsPastInput(offset, size, input)) {
        VANTREL_LOG(Logger::DEBUG, "AIC frame runs past the end of the input at " << offset);
        return 0;
    }

    // Set only after the refusals above, so a chance match leaves no false width behind to block
    // real frames.
    VideoParams& video = m_movie->video;
    if (video.width == 0) video.width = width;
    if (video.height == 0) video.height = height;
    video.videoClass = videoClassOf(CodecFamily::Icod);
    if (m_movie->audio.codec.empty()) m_movie->audio.codec = "sowt";
    return size;
}

FrameSizedAnalyser::LastFrame ICODAnalyser::lastFrame() const
{
    // An end of 0 means no frame yet; otherwise a frame at 1000 of 500 bytes stores 1500, and its
    // last byte is 1499.
    return {m_state.lastVideoEnd != 0, m_state.lastVideoEnd - 1};
}

void ICODAnalyser::recordFrame(std::int64_t offset, std::int64_t size)
{
    m_state.lastVideoEnd = offset + size;
}
