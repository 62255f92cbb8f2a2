// Raw elementary streams: H.264 and H.265 as byte streams with the
// reference's parameter sets first, MPEG-4 Part 2 with its decoder
// configuration first, everything else as the bare sample bytes.

#include "core/byte_helpers.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "movie/SampleBytes.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// The byte-stream form marks the beginning of a NAL unit with this code, where a movie sample puts
// the unit's length instead.
const std::uint8_t startCode[4] = {0, 0, 0, 1};
constexpr std::uint32_t nalLengthSize = 4;

// Position 0 means that nothing has been written yet, bytes still buffered included. A failing
// ftello gives -1, which does not count as the start.
bool atStart(std::FILE* stream)
{
    return ::ftello(stream) == 0;
}

}  // namespace

// The head goes out before the first sample, since a decoder needs the parameter sets or
// configuration first. Once any byte is written the position has moved on and the head is not
// repeated.
void OutputMovie::write_raw_video(const SampleBytes& bytes, CodecFamily family)
{
    if (!rawVideo) return;
    if (atStart(rawVideo)) writeRawVideoHead(family);
    if (family == CodecFamily::Avc || family == CodecFamily::Hevc) {
        writeRawNalUnits(bytes);
        return;
    }
    bytes.forEachPiece([this](const std::uint8_t* piece, std::uint32_t count) {
        writeRaw(rawVideo, piece, count, "video");
        return true;
    });
}

void OutputMovie::write_raw_audio(const SampleBytes& bytes)
{
    if (!rawAudio) return;
    bytes.forEachPiece([this](const std::uint8_t* piece, std::uint32_t count) {
        writeRaw(rawAudio, piece, count, "audio");
        return true;
    });
}

// Every length is clamped to its slot: the records come from a file.
void OutputMovie::writeRawVideoHead(CodecFamily family)
{
    if (!refFile) return;
    const auto writeRawSlot = [this](std::span<const std::uint8_t> bytes) {
        writeRaw(rawVideo, bytes.data(), static_cast<std::uint32_t>(bytes.size()), "video");
    };
    if (family == CodecFamily::Avc) {
        const QTAvcConfig* avcC = refFile->getAvcConfig();
        if (!avcC) return;
        writeRaw(rawVideo, startCode, sizeof startCode, "video");
        writeRawSlot(slotBytes(avcC->sps[0], avcC->spsLength[0]));
        writeRaw(rawVideo, startCode, sizeof startCode, "video");
        writeRawSlot(slotBytes(avcC->pps[0], avcC->ppsLength[0]));
    } else if (family == CodecFamily::Hevc) {
        const QTHevcConfig* hvcC = refFile->getHevcConfig();
        if (!hvcC) return;
        // Arrays and units are written in the order the record holds them, with both counts
        // clamped to the table sizes so that the loops stay inside it.
        const std::uint32_t arrays = std::min<std::uint32_t>(hvcC->arrayCount, QT_MAX_HEVC_ARRAYS);
        for (std::uint32_t a = 0; a < arrays; ++a) {
            const std::uint32_t units = std::min<std::uint32_t>(hvcC->nalCount[a], QT_MAX_HEVC_UNITS);
            for (std::uint32_t u = 0; u < units; ++u) {
                writeRaw(rawVideo, startCode, sizeof startCode, "video");
                writeRawSlot(slotBytes(hvcC->nalUnit[a][u], hvcC->nalLength[a][u]));
            }
        }
    } else if (family == CodecFamily::Mpeg4) {
        const QTEsDescriptor* esds = refFile->getEsdsConfig();
        if (!esds) return;
        // No start code is put in front: an MPEG-4 Part 2 configuration carries its own.
        writeRawSlot(slotBytes(esds->decSpecificInfo, esds->decSpecificInfoLength));
    }
}

// Length-prefixed NAL units become start-code-prefixed ones; the walk stops
// at a length below 1 or a unit reaching past the sample.
void OutputMovie::writeRawNalUnits(const SampleBytes& bytes)
{
    // A 23-byte sample with units of 10 and 5 bytes is read at positions 0 and 14 and ends at 23.
    // Position never passes the size, because unitEnd is checked before it is taken over, so the
    // unsigned subtraction cannot wrap.
    std::uint64_t position = 0;
    while (bytes.size() - position >= nalLengthSize) {
        const std::uint8_t* lengthField = bytes.readPiece(static_cast<std::uint32_t>(position), nalLengthSize);
        if (!lengthField) return;
        // Read as signed, a length with its top bit set turns negative and ends the walk at the
        // test below.
        const auto length = static_cast<std::int32_t>(readBE32(lengthField));
        if (length < 1) return;
        // The sum is made in 64 bits, so a length near the 32-bit limit cannot wrap round and pass
        // the size test.
        const std::uint64_t unitEnd = position + nalLengthSize + static_cast<std::uint64_t>(length);
        if (unitEnd > bytes.size()) return;
        writeRaw(rawVideo, startCode, sizeof startCode, "video");
        const SampleBytes unit =
            bytes.part(static_cast<std::uint32_t>(position + nalLengthSize), static_cast<std::uint32_t>(length));
        unit.forEachPiece([this](const std::uint8_t* piece, std::uint32_t count) {
            writeRaw(rawVideo, piece, count, "video");
            return true;
        });
        position = unitEnd;
    }
}

// A stream's error indicator stays set after its first failure, so each
// stream reports once.
void OutputMovie::writeRaw(std::FILE* stream, const std::uint8_t* bytes, std::uint32_t count, const char* kind)
{
    // Must be read before the write, which may set the indicator itself.
    const bool failedBefore = std::ferror(stream);
    if (count == 0 || std::fwrite(bytes, 1, count, stream) == count) return;
    if (!failedBefore) VANTREL_LOG(Logger::ERROR, "error writing raw " << kind << " stream");
    m_outputFailed = true;
}

// Writes may sit in the stdio buffer, so a full disk can show up only here. A stream that had
// failed earlier is not reported again but still marks the output as failed.
void OutputMovie::flushRawStreams()
{
    const std::pair<std::FILE*, const char*> streams[] = {{rawVideo, "video"}, {rawAudio, "audio"}};
    for (const auto& [stream, kind] : streams) {
        if (!stream) continue;
        const bool failedBefore = std::ferror(stream);
        if (std::fflush(stream) == 0 && !failedBefore) continue;
        if (!failedBefore) VANTREL_LOG(Logger::ERROR, "error writing raw " << kind << " stream");
        m_outputFailed = true;
    }
}

// Both streams are flushed before either is finished, so a write error in the sound found by then
// also keeps the video from being committed. The two results are taken separately so that the
// second stream is closed even when the first fails.
bool OutputMovie::finishRawStreams(bool keep)
{
    flushRawStreams();
    const bool video = finishRawStream(rawVideo, m_rawVideoPending, keep, "video");
    const bool audio = finishRawStream(rawAudio, m_rawAudioPending, keep, "audio");
    return keep && video && audio;
}

// A stream that was never opened counts as kept. The caller's pointer is set to null and the
// pending file released, so a second call does nothing.
bool OutputMovie::finishRawStream(std::FILE*& stream, std::unique_ptr<PendingFile>& pending, bool keep,
                                  const char* kind)
{
    if (!stream) return true;
    const bool failedBefore = std::ferror(stream);
    if (std::fclose(stream) != 0 && !failedBefore) {
        VANTREL_LOG(Logger::ERROR, "error writing raw " << kind << " stream");
        m_outputFailed = true;
    }
    stream = nullptr;
    // The commit comes after the close, when the last bytes have left the buffer, and is not tried
    // once any output has failed.
    const bool kept = keep && !m_outputFailed && (!pending || pending->commit());
    if (!kept && pending) pending->discard();
    pending.reset();
    return kept;
}
