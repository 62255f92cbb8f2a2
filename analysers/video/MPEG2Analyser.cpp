#include "analysers/video/MPEG2Analyser.h"

#include "analysers/audio/AudioHandedOver.h"
#include "analysers/video/StartCodeSearch.h"
#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <algorithm>
#include <vector>
#include <iomanip>
#include <limits>

namespace {
constexpr std::uint8_t kSequenceHeader = 0xB3;
constexpr std::uint8_t kPictureStart = 0x00;
constexpr std::uint8_t kGroupStart = 0xB8;

bool isStartCode(const std::uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

const char* codingTypeLetter(std::uint32_t type, const char* previous)
{
    switch (type) {
    case 1: return "I";
    case 2: return "P";
    case 3: return "B";
    case 4: return "D";
    default: return previous;
    }
}

// (temporal reference - decoded count) frame durations, held in 32 bits.
std::uint32_t compositionOffset(std::int64_t temporalReference, std::int64_t count, std::int32_t frameDuration)
{
    const std::int64_t ticks = (temporalReference - count) * frameDuration;
    const std::int64_t clamped = std::clamp<std::int64_t>(ticks, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max());
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(clamped));
}

const StartCodeFamily kMpeg2{CodecFamily::Mpeg2, findStartCode, true};
}

MPEG2Analyser::MPEG2Analyser(OutputMovie* movie, ScanInfo* scanInfo)
    : StartCodeAnalyser(movie, scanInfo, kMpeg2)
    , m_audio(movie, scanInfo, "audio at ")
{
}

bool MPEG2Analyser::probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    (void)offset;
    return available >= 3 && isStartCode(window) && classMatches();
}

bool MPEG2Analyser::analyse(std::int64_t offset, ScanBuffer& input)
{
    std::uint8_t header[8] = {};
    const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(offset), sizeof header, m_headerBytes);
    std::copy_n(block.data(), std::min<std::uint32_t>(block.size(), sizeof header), header);
    const std::uint32_t code = header[3];
    if (code == m_lastStartCode + 1) m_lastSlicePos = offset;

    const std::int32_t width = header[4] << 4 | header[5] >> 4;
    const std::int32_t height = (header[5] & 0x0F) << 8 | header[6];
    const VideoParams& video = m_movie->video;
    const bool boundary = code == kSequenceHeader && width == video.width && height == video.height;
    if (boundary) {
        if (m_scanInfo->frameStart > 0) {
            m_movie->video.videoClass = videoClassOf(CodecFamily::Mpeg2);
            if (m_movie->audio.codec.empty()) m_movie->audio.codec = "twos";
            leaveAacToItsAnalyser();
            VANTREL_LOG(Logger::INFO, "XDCAM at " << std::setw(11) << offset << "  dim=" << width << " x " << height
                                                  << ",  gap=" << offset - m_lastSlicePos
                                                  << ", cs=" << offset - m_scanInfo->frameStart);
            closeStretch(offset, input, false);
        }
        m_scanInfo->frameStart = offset;
    }
    m_lastStartCode = code;
    return false;
}

void MPEG2Analyser::endClip(std::int64_t end, ScanBuffer& input)
{
    if (m_scanInfo->frameStart <= 0 || end <= m_scanInfo->frameStart || m_movie->video.videoClass.family() != CodecFamily::Mpeg2) return;
    VANTREL_LOG(Logger::INFO, "XDCAM end " << std::setw(10) << end << "  cs=" << end - m_scanInfo->frameStart);
    closeStretch(end, input, true);
    m_scanInfo->frameStart = 0;
}

bool MPEG2Analyser::hasAudioLayout() const
{
    const RefFile* ref = m_movie->refFile;
    return ref != nullptr && ref->getAudioTrack(0) != nullptr && ref->getVideoSampleSizeMax() > 0;
}

void MPEG2Analyser::closeStretch(std::int64_t end, ScanBuffer& input, bool clipEnds)
{
    const std::int64_t start = m_scanInfo->frameStart;
    const std::int64_t size = end - start;
    if (size > maxStretchBytes) {
        VANTREL_LOG(Logger::WARNING, "MPEG2 stretch at " << start << " of " << size << " bytes passed over");
        return;
    }
    if (size < 5) return;
    const ScanBlock block = input.viewBlock(static_cast<std::uint64_t>(start), size, m_stretchBytes);
    // Only the bytes really there are cut.
    std::int64_t cs = std::min<std::int64_t>(size, block.size());
    const std::int64_t chunk = m_audio.referenceChunk();
    if (chunk > 0 && !m_scanInfo->aac && hasAudioLayout() && end > chunk
        && size > std::int64_t {m_movie->refFile->getVideoSampleSizeMax()}) {
        // A negative gap from the reference would put the chunk past the stretch.
        const std::int64_t stopGap = std::max(m_movie->refFile->getAudioChunksStopGap(), 0);
        const std::int64_t audioBytes = chunk + stopGap;
        const std::int64_t audioStart = clipEnds ? lastAudioChunk(block.data(), cs, audioBytes) : cs - audioBytes;
        if (audioStart > 0) {
            if (!m_scanInfo->pcm) m_audio.handOver(input, start + audioStart, chunk);
            // Pictures after the chunk end at the audio handed over; a chunk
            // at the end shortens the stretch.
            if (audioStart + audioBytes == cs) cs = audioStart;
        }
    }
    cutPictures(start, block.data(), cs, input);
}

std::int64_t lastAudioChunk(const std::uint8_t* bytes, std::int64_t size, std::int64_t chunkBytes)
{
    std::vector<std::int64_t> startCodes;
    for (std::int64_t i = 0; i + 3 < size;) {
        const auto window = static_cast<std::uint32_t>(std::min<std::int64_t>(size - 3 - i, 0x40000000));
        i += findStartCode(bytes + i, window, static_cast<std::uint32_t>(std::min<std::int64_t>(size - i, 0x40000002)));
        if (i + 3 >= size) break;
        startCodes.push_back(i);
        ++i;
    }
    // Candidate ends: the end of the stretch, then every picture start from the last.
    std::vector<std::int64_t> ends {size};
    for (auto it = startCodes.rbegin(); it != startCodes.rend(); ++it)
        if (bytes[*it + 3] == kPictureStart) ends.push_back(*it);
    for (const std::int64_t end : ends) {
        const std::int64_t audioStart = end - chunkBytes;
        if (audioStart <= 0) continue;
        // The last start code before the end must lie before the chunk.
        const auto after = std::lower_bound(startCodes.begin(), startCodes.end(), end);
        if (after == startCodes.begin() || *std::prev(after) < audioStart) return audioStart;
    }
    return -1;
}

void MPEG2Analyser::cutPictures(std::int64_t start, const std::uint8_t* bytes, std::int64_t cs, ScanBuffer& input)
{
    if (cs < 5) return;
    const std::int32_t frameDuration = m_movie->video.frameDuration;
    // Audio that the audio analysers found inside the stretch ends the picture before it.
    const std::vector<Sample> audio = audioSince(m_movie->samples, static_cast<std::uint64_t>(start));

    // Headers in front of a picture (sequence, extension, group) stay at the
    // front of its sample: a piece without a picture is never a sample.
    bool pictureInPiece = false;
    // Decoding slots are counted from the first picture of a group, whose
    // temporal references count from the group's first picture shown.
    bool groupStarts = true;
    bool pieceStartsGroup = false;
    std::int64_t pieceStart = 0;
    std::int64_t count = 0;
    std::uint32_t temporalReference = 0;
    std::uint32_t codingType = 0;
    const char* letter = "";
    const auto cut = [&](std::int64_t pieceEnd) {
        const auto pictureEnd = static_cast<std::int64_t>(endBeforeAudio(audio,
                                    static_cast<std::uint64_t>(start + pieceStart), static_cast<std::uint64_t>(start + pieceEnd)))
            - start;
        const std::int64_t pieceSize = pictureEnd - pieceStart;
        if (!pictureInPiece) return;
        if (pieceStartsGroup) count = 0;
        const std::uint32_t compofs = compositionOffset(temporalReference, count, frameDuration);
        VANTREL_LOG(Logger::INFO, "MPEG2 at " << std::setw(11) << start + pieceStart << "  seq= " << std::setw(10)
                                              << temporalReference << " ft " << std::setw(4) << codingType << " "
                                              << letter << " size=" << std::setw(10) << pieceSize
                                              << " compofs = " << static_cast<std::int32_t>(compofs));
        m_movie->add_video_samples(input, static_cast<std::uint64_t>(start + pieceStart),
            static_cast<std::int32_t>(pieceSize), compofs);
        pieceStart = pieceEnd;
        pictureInPiece = false;
        ++count;
    };

    const std::int64_t last = cs - 5;
    std::int64_t i = 0;
    while (i < last) {
        const auto window = static_cast<std::uint32_t>(std::min<std::int64_t>(last - i, 0x40000000));
        i += findStartCode(bytes + i, window, static_cast<std::uint32_t>(std::min<std::int64_t>(cs - i, 0x40000002)));
        if (i >= last) break;
        if (bytes[i + 3] == kGroupStart) groupStarts = true;
        if (bytes[i + 3] == kPictureStart) {
            cut(i);
            pictureInPiece = true;
            pieceStartsGroup = groupStarts;
            groupStarts = false;
            temporalReference = std::uint32_t {bytes[i + 4]} << 2 | bytes[i + 5] >> 6;
            codingType = (bytes[i + 5] >> 3) & 7;
            letter = codingTypeLetter(codingType, letter);
        }
        ++i;
    }
    cut(cs);
}
