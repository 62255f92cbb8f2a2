/*
 * Decides which positions hold a ProRes frame, how many bytes go out as its sample, and which part
 * of the gap before it is audio. opensFrame is the cheap test on the bytes at hand; acceptFrame
 * then reads the header and lets frameSize weigh the stated size against the reference and the
 * input, where 0 refuses the frame. handOverAudioBefore works back from the new frame towards the
 * end of the last one, kept in m_state.
 */
#include "analysers/video/ProResAnalyser.h"

#include "analysers/audio/gap/GapAudio.h"
#include "analysers/ScanInfo.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "qt/codec_table.h"

#include <iomanip>
#include <limits>

namespace {
constexpr std::uint32_t kHeaderBytes = 512;
constexpr std::uint32_t kIdentifierAt = 4;
// Interlaced frames hold two pictures; the log shows no more.
constexpr int kMaxPictures = 2;
// A picture size below this ends the walk in logPictures, so a size of zero cannot make it log the
// same picture twice.
constexpr std::uint32_t kMinPictureSize = 8;

std::uint32_t readBE16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}

bool hasIdentifier(const std::uint8_t* bytes, std::uint32_t available)
{
    return available >= kIdentifierAt + 4 && bytes[4] == 'i' && bytes[5] == 'c' && bytes[6] == 'p' && bytes[7] == 'f';
}

const FrameFamily kProRes{CodecFamily::ProRes, kIdentifierAt, 'i', "prores   at ", "prores a at ", true};
}

ProResAnalyser::ProResAnalyser(OutputMovie* movie, ScanView scan)
    : FrameSizedAnalyser(movie, scan, kProRes)
{
}

bool ProResAnalyser::opensFrame(std::int64_t offset, const std::uint8_t* bytes, std::uint32_t available) const
{
    (void)offset;
    return hasIdentifier(bytes, available);
}

std::int64_t ProResAnalyser::frameSize(std::int64_t offset, const std::uint8_t* header, ScanBuffer& input)
{
    std::int64_t size = readBE32(header);
    const RefFile* ref = m_movie->refFile;
    // A reference whose video samples all have one size sizes every frame.
    const std::uint32_t refMax = ref ? ref->getVideoSampleSizeMax() : 0;
    // The common size replaces the header's own, which then plays no part in the checks below.
    if (refMax > 0 && refMax == ref->getVideoSampleSizeMin()) {
        size = refMax;
        VANTREL_LOG(Logger::DEBUG, "using framesz=" << std::setw(11) << size);
    }
    // The field at byte 8 is counted from byte 8 on: 148 there puts the first picture at 156, and
    // a frame must be longer than that.
    const std::int64_t headerEnd = 8 + static_cast<std::int64_t>(readBE16(header + 8));
    const bool cut = size > headerEnd && runsPastInput(offset, size, input);
    // With a largest reference sample of 1,000,000 bytes, a size of 16,000,000 still passes and
    // one byte more is refused; without a reference only the 32-bit limit holds.
    const bool plausible = size > headerEnd && !cut && size <= std::numeric_limits<std::int32_t>::max()
                           && (refMax == 0 || size <= maxSizeOverReference * refMax);
    if (!plausible) {
        VANTREL_LOG(Logger::DEBUG, "prores frame refused at " << offset << "  size=" << size);
        return 0;
    }
    return size;
}

std::int64_t ProResAnalyser::acceptFrame(std::int64_t offset, ScanBuffer& input)
{
    const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(offset), kHeaderBytes);
    // The header fields read lie in the first 21 bytes.
    if (block.size() < 21) return 0;
    const std::uint8_t* header = block.data();
    VANTREL_LOG(Logger::DEBUG, "prores framesz=" << readBE32(header) << " dim=" << readBE16(header + 16) << "x"
                                                 << readBE16(header + 18) << " flags=" << int {header[20]});
    const std::int64_t size = frameSize(offset, header, input);
    // Picture headers cost extra reads, so they are fetched only when the debug log is on.
    if (size != 0 && Logger::enabled(Logger::DEBUG)) logPictures(offset, size, 8 + readBE16(header + 8), input);
    return size;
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
        if (pictureSize < kMinPictureSize) return;
        p += pictureSize;
    }
}

bool ProResAnalyser::audioLeftToOthers() const
{
    return m_settings.pcm || m_settings.aac;
}

void ProResAnalyser::handOverAudioBefore(std::int64_t offset, ScanBuffer& input)
{
    const std::int64_t gapStart = m_state.frameEnd + 1;
    const std::int64_t frame = m_audio.pcmFrame();
    const std::int64_t chunk = m_audio.unit();
    if (chunk <= 0 || offset - gapStart < chunk) return;
    if (m_audio.recordingEndedIn(input, gapStart, offset, gapStart)) return;
    const RefFile* ref = m_movie->refFile;
    const std::int64_t stopGap = usableStopGap(ref ? ref->getAudioChunksStopGap() : 0, offset - gapStart);
    // PCM: the whole gap in whole frames, however many chunks of whatever
    // size it holds. No audio reaches over a frame this analyser refused.
    std::int64_t end = offset - stopGap;
    // The search starts four bytes in, so that a refused frame's size field cannot lie before the
    // gap; a hit at 1004 ends the audio at 1000.
    const std::int64_t refused = patternAt(input, gapStart + kIdentifierAt, end, "icpf", 4);
    if (refused < end) end = refused - kIdentifierAt;
    const std::int64_t size = frame > 0 ? wholeChunkBytes(gapStart, end, frame) : chunk;
    // Counted back from the end, so bytes that fill no whole frame stay at the front of the gap.
    const std::int64_t start = end - size;
    // The length test above took the whole gap, which a refused header may have shortened: with a
    // chunk of 900 and such a header 800 bytes in, start would fall 100 bytes before the gap.
    if (size == 0 || start < gapStart) return;
    m_audio.handOverPiece(input, start, size);
}
