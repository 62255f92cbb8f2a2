#include "analysers/video/DVCAnalyser.h"

#include "analysers/audio/gap/GapAudio.h"
#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "qt/codec_table.h"

#include <algorithm>
#include <array>
#include <iomanip>

namespace {
constexpr std::uint32_t kSequences525 = 10;
constexpr std::uint32_t kSequences625 = 12;
// The video source pack: in the sixth block of the first sequence, after
// the block's 3 ID bytes and the 45 bytes of the packs before it.
constexpr std::uint32_t kSourcePackAt = 80 * 5 + 48;
constexpr std::uint8_t kSourcePackId = 0x60;
struct StypeChannels {
    std::uint8_t stype;
    std::uint32_t channels;
};
// Signal types of more than one channel; every other one has one.
constexpr std::array<StypeChannels, 3> kStypeChannels{{{0x04, 2}, {0x18, 2}, {0x14, 4}}};
constexpr std::int32_t kDefaultWidth = 960;
constexpr std::int32_t kDefaultHeight = 720;
const FrameFamily kDv{CodecFamily::Dv, 0, 0x1F, "dvc   at ", "dvc a at ", false};

bool isHeaderBlock(const std::uint8_t* p, std::uint32_t available)
{
    return available >= 4 && p[0] == 0x1F && (p[1] == 0x07 || p[1] == 0x03) && p[2] == 0x00
           && (p[3] == 0x3F || p[3] == 0xBF);
}
}

DVCAnalyser::DVCAnalyser(OutputMovie* movie, ScanView scan)
    : FrameSizedAnalyser(movie, scan, kDv)
    , m_frameSize(movie->refFile ? movie->refFile->getVideoSampleSizeMax() : 0)
{
}

bool DVCAnalyser::isFrameSize(std::int64_t size)
{
    return size > 0 && size <= maxFrameBytes && size % difSequenceBytes == 0;
}

std::uint32_t DVCAnalyser::frameSizeFromHeader(const std::uint8_t* frame, std::uint32_t bytes)
{
    if (bytes < 4) return 0;
    // The DSF bit tells 625/50 from 525/60.
    const std::uint32_t sequences = (frame[3] & 0x80) ? kSequences625 : kSequences525;
    std::uint32_t channels = 1;
    if (bytes >= sizeFieldsBytes && frame[kSourcePackAt] == kSourcePackId) {
        const std::uint8_t stype = frame[kSourcePackAt + 3] & 0x1F;
        for (const StypeChannels& row : kStypeChannels)
            if (row.stype == stype) channels = row.channels;
    }
    return sequences * channels * difSequenceBytes;
}

std::string DVCAnalyser::codecFor(std::int64_t frameSize, const std::string& current)
{
    const CodecRow* row = findCodec(current);
    if (row && row->dvFrameBytes != 0 && row->dvFrameBytes == frameSize) return current;
    const CodecRow* named = dvCodecOfFrameSize(frameSize);
    return named ? std::string(named->code) : current;
}

std::int64_t DVCAnalyser::frameSizeAt(const std::uint8_t* frame, std::uint32_t bytes) const
{
    return isFrameSize(m_frameSize) ? m_frameSize : frameSizeFromHeader(frame, bytes);
}

bool DVCAnalyser::opensFrame(std::int64_t offset, const std::uint8_t* bytes, std::uint32_t available) const
{
    if (!isHeaderBlock(bytes, available)) return false;
    // Only a frame handed over before makes a header block too close.
    const std::int64_t lastSize = m_state.frameEnd - m_state.frameStart + 1;
    return m_state.frameStart <= 0 || offset - m_state.frameStart >= lastSize;
}

std::int64_t DVCAnalyser::firstWantedFrom(std::int64_t position) const
{
    // The probe's own rule: with a frame handed over, no header block before its end.
    if (m_state.frameStart <= 0) return position;
    return std::max(position, m_state.frameEnd + 1);
}

bool DVCAnalyser::sequencesStart(std::int64_t offset, std::int64_t size, ScanBuffer& input)
{
    for (std::int64_t k = 0; k < size; k += difSequenceBytes) {
        std::uint8_t id = 0;
        if (input.read(&id, static_cast<std::uint64_t>(offset + k), 1) != 1) return false;
        if (id != 0x1F && id != 0x3F) return false;
    }
    return true;
}

std::int64_t DVCAnalyser::acceptFrame(std::int64_t offset, ScanBuffer& input)
{
    std::uint8_t start[sizeFieldsBytes] = {};
    const std::uint32_t got = input.read(start, static_cast<std::uint64_t>(offset), sizeFieldsBytes);
    const std::int64_t size = frameSizeAt(start, got);
    // A frame cut off by the end of the input is no frame.
    if (size == 0 || runsPastInput(offset, size, input) || !sequencesStart(offset, size, input)) return 0;
    setMovieParams(size);
    return size;
}

void DVCAnalyser::setMovieParams(std::int64_t frameSize)
{
    VideoParams& video = m_movie->video;
    video.videoClass = videoClassOf(CodecFamily::Dv);
    if (m_movie->audio.codec.empty()) m_movie->audio.codec = "sowt";
    if (video.width == 0) video.width = kDefaultWidth;
    if (video.height == 0) video.height = kDefaultHeight;
    video.codec = codecFor(frameSize, video.codec);
}

std::int64_t DVCAnalyser::stopGap() const
{
    // A negative gap would put the audio over the frame before.
    return m_movie->refFile ? std::max(m_movie->refFile->getVideoChunksStopGap(), 0) : 0;
}

std::int64_t DVCAnalyser::trailingAudioStart() const
{
    return m_state.frameEnd + 1 + stopGap();
}

void DVCAnalyser::handOverAudioBefore(std::int64_t offset, ScanBuffer& input)
{
    const std::int64_t gapStart = m_state.frameEnd + 1;
    const std::int64_t audioStart = gapStart + usableStopGap(stopGap(), offset - gapStart);
    // PCM audio comes back whole in whole frames, however small the gap (a
    // frame's audio at 59.94 frames/s is 3204 bytes); other audio keeps the
    // size threshold.
    const std::int64_t frame = m_audio.pcmFrame();
    const std::int64_t gap = frame > 0 ? wholeChunkBytes(audioStart, offset, frame) : offset - audioStart;
    if (frame > 0 ? gap == 0 : gap <= minAudioGap) return;
    if (m_audio.recordingEndedIn(input, audioStart, offset, trailingAudioStart())) return;
    m_audio.handOverPiece(input, audioStart, gap);
}
