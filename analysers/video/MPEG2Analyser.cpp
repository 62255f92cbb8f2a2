#include "analysers/video/MPEG2Analyser.h"

#include "analysers/audio/gap/AudioHandedOver.h"
#include "analysers/audio/gap/GapAudio.h"
#include "analysers/video/MPEG2Pieces.h"
#include "analysers/framing/StartCodeSearch.h"
#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <algorithm>
#include <iomanip>
#include <limits>
#include <span>
#include <vector>

namespace {
constexpr std::uint8_t kSequenceHeader = 0xB3;
constexpr std::uint8_t kPictureStart = 0x00;

bool isStartCode(const std::uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// picture_coding_type of an I picture, a key picture.
constexpr unsigned kIntraCoded = 1;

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

// Zero bytes after a clip's last picture that are taken for its stuffing
// rather than for the start of the sound after it.
constexpr std::int64_t kMinTrailingStuffing = 4096;

const StartCodeFamily kMpeg2{CodecFamily::Mpeg2, findStartCode};
}

MPEG2Analyser::MPEG2Analyser(OutputMovie* movie, ScanView scan)
    : StartCodeAnalyser(movie, scan, kMpeg2)
    , m_audio(movie, scan, "audio at ")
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
        if (m_state.frameStart > 0) {
            m_movie->video.videoClass = videoClassOf(CodecFamily::Mpeg2);
            if (m_movie->audio.codec.empty()) m_movie->audio.codec = "twos";
            sayFamilyLearnt();
            VANTREL_LOG(Logger::INFO, "XDCAM at " << std::setw(11) << offset << "  dim=" << width << " x " << height
                                                  << ",  gap=" << offset - m_lastSlicePos
                                                  << ", cs=" << offset - m_state.frameStart);
            closeStretch(offset, input, false);
        }
        m_state.frameStart = offset;
    }
    m_lastStartCode = code;
    return false;
}

void MPEG2Analyser::endClip(std::int64_t end, ScanBuffer& input)
{
    if (m_state.frameStart <= 0 || end <= m_state.frameStart || m_movie->video.videoClass.family() != CodecFamily::Mpeg2) return;
    VANTREL_LOG(Logger::INFO, "XDCAM end " << std::setw(10) << end << "  cs=" << end - m_state.frameStart);
    closeStretch(end, input, true);
    m_state.frameStart = 0;
}

bool MPEG2Analyser::hasAudioLayout() const
{
    const RefFile* ref = m_movie->refFile;
    return ref != nullptr && ref->getAudioTrack(0) != nullptr && ref->getVideoSampleSizeMax() > 0;
}

void MPEG2Analyser::closeStretch(std::int64_t end, ScanBuffer& input, bool clipEnds)
{
    const std::int64_t start = m_state.frameStart;
    const std::int64_t size = end - start;
    if (size > maxStretchBytes) {
        VANTREL_LOG(Logger::WARNING, "MPEG2 stretch at " << start << " of " << size << " bytes passed over");
        return;
    }
    if (size < 5) return;
    const ScanBlock block = input.viewBlock(static_cast<std::uint64_t>(start), size, m_stretchBytes);
    // Only the bytes really there are cut.
    const std::span<const std::uint8_t> bytes(block.data(), static_cast<std::size_t>(std::min<std::int64_t>(size, block.size())));
    mpeg2::SequenceHeaders sequence;
    const bool sequenceRead = mpeg2::readSequenceHeaders(bytes, sequence);
    std::vector<MPEG2Piece> pieces = mpeg2Pieces(bytes, sequenceRead ? &sequence : nullptr);
    const auto cs = static_cast<std::int64_t>(bytes.size());
    if (pieces.empty() || !pieces.back().endRead) placeAudioChunk(pieces, bytes, input, clipEnds);
    handOverPieces(pieces, cs, input, clipEnds);
}

void MPEG2Analyser::placeAudioChunk(std::vector<MPEG2Piece>& pieces, std::span<const std::uint8_t> bytes,
    ScanBuffer& input, bool clipEnds)
{
    const std::int64_t start = m_state.frameStart;
    const auto cs = static_cast<std::int64_t>(bytes.size());
    const std::int64_t chunk = m_audio.referenceChunk();
    if (chunk <= 0 || m_settings.aac || !hasAudioLayout() || start + cs <= chunk
        || cs <= std::int64_t {m_movie->refFile->getVideoSampleSizeMax()})
        return;
    // The chunk never reaches into a picture whose slices were read.
    std::int64_t from = 0;
    for (const MPEG2Piece& piece : pieces)
        if (piece.endRead) from = piece.end;
    // A negative gap from the reference would put the chunk past the stretch.
    const std::int64_t stopGap = std::max(m_movie->refFile->getAudioChunksStopGap(), 0);
    const std::int64_t audioBytes = chunk + stopGap;
    const std::span<const std::uint8_t> tail = bytes.subspan(static_cast<std::size_t>(from));
    const std::int64_t inTail = clipEnds ? lastAudioChunk(tail.data(), static_cast<std::int64_t>(tail.size()), audioBytes)
                                         : static_cast<std::int64_t>(tail.size()) - audioBytes;
    if (inTail <= 0) return;
    const std::int64_t audioStart = from + inTail;
    if (!m_settings.pcm) m_audio.handOver(input, start + audioStart, chunk);
    // Pictures after the chunk end at the audio handed over; a chunk at the
    // end shortens the stretch.
    if (audioStart + audioBytes != cs) return;
    // A picture start code in the last five bytes before the chunk opens no picture.
    while (!pieces.empty() && pieces.back().picture + 5 > audioStart) pieces.pop_back();
    if (!pieces.empty()) pieces.back().end = std::min(pieces.back().end, audioStart);
}

void MPEG2Analyser::handOverPieces(const std::vector<MPEG2Piece>& pieces, std::int64_t cs, ScanBuffer& input,
    bool clipEnds)
{
    const std::int64_t start = m_state.frameStart;
    const std::int32_t frameDuration = m_movie->video.frameDuration;
    // Audio that the audio analysers found inside the stretch ends a picture
    // whose end was not read before it.
    const std::vector<Sample> audio = audioSince(m_movie->samples, static_cast<std::uint64_t>(start));
    const char* letter = "";
    // Decoding slots are counted from the first picture of a group, whose
    // temporal references count from the group's first picture shown.
    std::int64_t count = 0;
    for (const MPEG2Piece& piece : pieces) {
        const bool trailing = clipEnds && piece.gapEnd == cs;
        const GapSplit gap = splitGap(piece, trailing, cs);
        std::int64_t end = piece.endRead ? gap.pictureEnd : piece.end;
        if (!piece.endRead) {
            VANTREL_LOG(Logger::DEBUG, "MPEG2 picture at " << start + piece.picture << ": " << piece.failure
                                                            << "; it runs to the next picture");
            end = static_cast<std::int64_t>(endBeforeAudio(audio, static_cast<std::uint64_t>(start + piece.start),
                      static_cast<std::uint64_t>(start + end)))
                - start;
        }
        if (piece.startsGroup) count = 0;
        letter = codingTypeLetter(piece.codingType, letter);
        const std::uint32_t compofs = compositionOffset(piece.temporalReference, count, frameDuration);
        const std::int64_t pieceSize = end - piece.start;
        VANTREL_LOG(Logger::INFO, "MPEG2 at " << std::setw(11) << start + piece.start << "  seq= " << std::setw(10)
                                              << piece.temporalReference << " ft " << std::setw(4) << piece.codingType
                                              << " " << letter << " size=" << std::setw(10) << pieceSize
                                              << " compofs = " << static_cast<std::int32_t>(compofs));
        m_movie->add_video_samples(input, static_cast<std::uint64_t>(start + piece.start),
            static_cast<std::int32_t>(pieceSize), compofs, piece.codingType == kIntraCoded);
        ++count;
        if (piece.endRead && gap.audioFrom < piece.gapEnd)
            handOverGap(start + gap.audioFrom, start + piece.gapEnd, input, trailing);
    }
}

MPEG2Analyser::GapSplit MPEG2Analyser::splitGap(const MPEG2Piece& piece, bool trailing, std::int64_t cs) const
{
    if (!piece.endRead) return {piece.end, piece.end};
    const std::int64_t unit = m_audio.unit();
    if (trailing) {
        // The sound after the last picture has no end to align it with: a
        // short run of zeros is its own start, a long one stuffing.
        const std::int64_t from = piece.stuffingEnd - piece.end < kMinTrailingStuffing ? piece.end : piece.stuffingEnd;
        return {from, from};
    }
    // A raw AAC frame may begin with a zero byte: the gap is left whole to the AAC analyser.
    if (m_settings.aac) return {piece.end, piece.end};
    if (unit <= 0) return {piece.stuffingEnd, piece.stuffingEnd};
    // Zero bytes after the last slice are the picture's stuffing (constant
    // bit rate), or the start of silent sound. Whole reference chunks that
    // end at the gap's end and hold all of its other bytes tell them apart
    // (cameras write one chunk a group); a gap of zeros before a sequence
    // header is the group's silent chunk.
    const std::int64_t chunk = m_audio.referenceChunk();
    if (chunk > 0 && chunk % unit == 0) {
        const std::int64_t sound = piece.gapEnd - piece.stuffingEnd;
        const std::int64_t chunks = sound > 0 ? (sound + chunk - 1) / chunk : (piece.gapEnd == cs ? 1 : 0);
        const std::int64_t from = piece.gapEnd - chunks * chunk;
        if (chunks > 0 && from >= piece.end) return {from, from};
    }
    // Otherwise the sound keeps the zeros of its first unit: the whole units
    // that end at the gap's end and reach into the zeros by less than one.
    const std::int64_t from = std::max(piece.end, piece.stuffingEnd - (unit - 1));
    const std::int64_t audioBytes = wholeChunkBytes(from, piece.gapEnd, unit);
    if (audioBytes == 0) return {piece.stuffingEnd, piece.stuffingEnd};
    return {std::min(piece.gapEnd - audioBytes, piece.stuffingEnd), from};
}

void MPEG2Analyser::handOverGap(std::int64_t from, std::int64_t to, ScanBuffer& input, bool trailing)
{
    // AAC frames are the AAC analyser's.
    if (m_settings.aac) return;
    m_audio.handOverAudio(input, from, to, trailing);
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
