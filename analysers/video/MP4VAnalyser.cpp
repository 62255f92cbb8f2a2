#include "analysers/video/MP4VAnalyser.h"

#include "analysers/audio/gap/AudioHandedOver.h"
#include "analysers/framing/StartCodeSearch.h"
#include "analysers/ScanInfo.h"
#include "core/bit_reader.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "core/text_conversion.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "mpeg4/VideoObjectLayer.h"

#include <algorithm>
#include <iomanip>
#include <limits>
#include <span>

namespace {
constexpr std::int32_t kDefaultWidth = 1280;
constexpr std::int32_t kDefaultHeight = 720;
constexpr std::uint32_t kHeaderBytes = 32;
constexpr std::uint8_t kVopStart = 0xB6;
constexpr std::uint32_t kIntra = 0;
constexpr std::uint32_t kBidirectional = 2;
// Headers in front of a VOP follow each other closely; a start code further
// away belongs to no chain of headers. A video object header is the bare
// start code, so the next header follows it right away.
constexpr std::int64_t kMaxHeaderSpan = 256;
constexpr std::int64_t kVideoObjectBytes = 4;
// A VOP is read from at most this many bytes (with the audio after it); a
// longer one runs to the next sample.
constexpr std::int64_t kMaxVopBytes = 0x1000000;
// A video object layer header is far shorter.
constexpr std::int64_t kLayerHeaderBytes = 256;

bool isVideoObject(std::uint8_t code)
{
    return code <= 0x1F;
}

// Start codes of the headers that may precede a VOP in its sample: visual
// object sequence, user data, group of VOPs, visual object, video object and
// video object layer.
bool isHeaderBeforeVop(std::uint8_t code)
{
    return code <= 0x2F || code == 0xB0 || code == 0xB2 || code == 0xB3 || code == 0xB5;
}

// PCM between the VOPs is handed over here; AAC the line-up may leave to its analyser.
const StartCodeFamily kMpeg4{CodecFamily::Mpeg4, findStartCode};
}

bool matchBytes4(const std::uint8_t* p, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return p[0] == a && p[1] == b && p[2] == c && p[3] == d;
}

MP4VAnalyser::MP4VAnalyser(OutputMovie* movie, ScanView scan)
    : StartCodeAnalyser(movie, scan, kMpeg4)
    , m_audio(movie, scan, "audio at ")
{
}

bool MP4VAnalyser::probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    (void)offset;
    if (available < 4) return false;
    if (window[0] == 0 && window[1] == 0 && window[2] == 1)
        VANTREL_LOG(Logger::DEBUG, "HEAD [" << to_hex_string(window, 4) << "]");
    if (!classMatches() || !matchBytes4(window, 0x00, 0x00, 0x01, window[3])) return false;
    return window[3] == kVopStart || isHeaderBeforeVop(window[3]);
}

std::uint32_t MP4VAnalyser::readHeader(std::int64_t offset, ScanBuffer& input) const
{
    std::uint8_t header[kHeaderBytes] = {};
    const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(offset), kHeaderBytes);
    std::copy_n(block.data(), std::min(block.size(), kHeaderBytes), header);
    BitReader bits(header, kHeaderBytes * 8);
    bits.readBits(32); // vop_start_code
    const std::uint32_t codingType = bits.readBits(2);
    while (bits.readBits(1) == 1) {} // modulo_time_base
    if (bits.readBits(1) != 1) VANTREL_LOG(Logger::ERROR, "marker_bit expected!");
    VANTREL_LOG(Logger::DEBUG, "hex - [" << to_hex_string(header + 4, 16) << "]");
    VANTREL_LOG(Logger::DEBUG, "str - [" << bytesToString(header + 4, 16, true) << "]");
    for (int i = 0; i < 8; ++i) VANTREL_LOG(Logger::DEBUG, "coding type = " << bits.readBits(1));
    return codingType;
}

bool MP4VAnalyser::takeHeader(std::int64_t offset, ScanBuffer& input)
{
    std::uint8_t code = 0;
    const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(offset) + 3, 1);
    if (block.size() == 1) code = block.data()[0];
    if (code == kVopStart) return false;
    // Start codes inside audio already handed over are the audio's bytes.
    const std::int64_t since = std::max<std::int64_t>(m_state.frameStart, 0);
    if (insideAudio(audioSince(m_movie->samples, static_cast<std::uint64_t>(since)), static_cast<std::uint64_t>(offset)))
        return true;
    // A layer header that is not this movie's is other bytes that hold a
    // start code by chance (sound): no header of the next picture.
    if (mpeg4::isVideoObjectLayerCode(code) && !takeLayer(offset, input)) {
        m_headerStart = 0;
        return true;
    }
    if (!followsLastHeader(offset)) m_headerStart = offset;
    m_lastHeader = offset;
    m_lastHeaderCode = code;
    return true;
}

void MP4VAnalyser::loadReferenceLayer()
{
    m_referenceLayerLoaded = true;
    const VideoParams& video = m_movie->video;
    if (video.esdsLength <= 0) return;
    const QTEsDescriptor& esds = video.esDescriptor;
    const std::size_t held = std::min<std::size_t>(esds.decSpecificInfoLength, esds.decSpecificInfo.size());
    const char* unread = m_reader.setLayer(mpeg4::findVideoObjectLayer(std::span(esds.decSpecificInfo.data(), held)));
    if (unread != nullptr)
        VANTREL_LOG(Logger::DEBUG, "mp4v layer of the reference: " << unread << "; each VOP runs to the next");
}

bool MP4VAnalyser::takeLayer(std::int64_t offset, ScanBuffer& input)
{
    const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(offset) + 4, kLayerHeaderBytes, m_vopBytes);
    const std::span<const std::uint8_t> bytes(block.data(), std::min<std::size_t>(block.size(), kLayerHeaderBytes));
    const mpeg4::VideoObjectLayer layer = mpeg4::readVideoObjectLayer(bytes);
    // A layer of another size is no header of this movie (sound can hold a start code).
    const VideoParams& video = m_movie->video;
    if (!layer.sizeRead || std::int64_t {layer.video_object_layer_width} != video.width
        || std::int64_t {layer.video_object_layer_height} != video.height)
        return false;
    m_referenceLayerLoaded = true;
    const char* unread = m_reader.setLayer(layer);
    if (unread != nullptr)
        VANTREL_LOG(Logger::DEBUG, "mp4v layer at " << offset << ": " << unread << "; each VOP runs to the next");
    return true;
}

bool MP4VAnalyser::followsLastHeader(std::int64_t offset) const
{
    if (m_headerStart == 0) return false;
    if (isVideoObject(m_lastHeaderCode)) return offset - m_lastHeader == kVideoObjectBytes;
    return offset - m_lastHeader <= kMaxHeaderSpan;
}

bool MP4VAnalyser::analyse(std::int64_t offset, ScanBuffer& input)
{
    if (takeHeader(offset, input)) return false;
    VANTREL_LOG(Logger::DEBUG, "[@OFS " << offset << "]");
    const std::uint32_t codingType = readHeader(offset, input);

    m_movie->video.videoClass = videoClassOf(CodecFamily::Mpeg4);
    if (m_movie->audio.codec.empty()) m_movie->audio.codec = "mp4a";
    sayFamilyLearnt();
    if (m_movie->video.width == 0) m_movie->video.width = kDefaultWidth;
    if (m_movie->video.height == 0) m_movie->video.height = kDefaultHeight;

    // The headers in front of this VOP belong to its sample.
    const bool headersBefore = followsLastHeader(offset);
    const std::int64_t sampleStart = headersBefore ? m_headerStart : offset;
    m_headerStart = 0;
    closeVop(sampleStart - 1, input, false);
    m_state.frameStart = sampleStart;
    m_vopOffset = offset;
    m_openIsBidirectional = codingType == kBidirectional;
    m_openIsIntra = codingType == kIntra;
    return false;
}

void MP4VAnalyser::endClip(std::int64_t end, ScanBuffer& input)
{
    if (end > m_state.frameStart) closeVop(end - 1, input, true);
    handOverPending(input);
    m_state.frameStart = 0;
    m_headerStart = 0;
}

std::int64_t MP4VAnalyser::readVopEnd(std::int64_t lastByte, ScanBuffer& input)
{
    if (!m_referenceLayerLoaded) loadReferenceLayer();
    const std::int64_t size = std::min(lastByte + 1 - m_vopOffset, kMaxVopBytes);
    if (m_vopOffset < m_state.frameStart || size < 5) return 0;
    const ScanBlock block = input.viewBlock(static_cast<std::uint64_t>(m_vopOffset), size, m_vopBytes);
    // Only the bytes really there are read.
    const std::span<const std::uint8_t> bytes(block.data(), static_cast<std::size_t>(std::min<std::int64_t>(size, block.size())));
    const mpeg4::VopEnd end = m_reader.read(bytes);
    if (end.end == 0) {
        VANTREL_LOG(Logger::DEBUG, "mp4v VOP at " << m_vopOffset << ": " << end.failure << "; it runs to the next sample");
        return 0;
    }
    return m_vopOffset + static_cast<std::int64_t>(end.end);
}

void MP4VAnalyser::closeVop(std::int64_t lastByte, ScanBuffer& input, bool clipEnds)
{
    const std::int64_t start = m_state.frameStart;
    if (start <= 0) return;
    // A mark from before this VOP opened belongs to no VOP.
    const std::int64_t mark = m_state.frameEnd;
    const bool marked = mark >= start;
    std::int64_t end = marked ? mark : lastByte;
    // Where its macroblocks end, the rest up to the next sample (or up to
    // the AAC chunk that ends it) is no part of the picture, whatever the
    // reference says of its sound. A chunk found where the reference's own
    // sound track lays it ends the VOP as it stands, without the cost of
    // reading every macroblock.
    const bool chunkTrusted = marked && m_movie->refFile && m_movie->refFile->getAudioTrack(0);
    const std::int64_t vopEnd = chunkTrusted ? 0 : readVopEnd(end, input);
    PendingVop vop {start, 0, m_openIsBidirectional, 0, 0, clipEnds, m_openIsIntra};
    if (vopEnd > 0) {
        vop.gapStart = vopEnd;
        vop.gapEnd = end + 1;
        end = vopEnd - 1;
    }
    const std::int64_t size = end - start + 1;
    VANTREL_LOG(Logger::INFO, "mp4v  at " << std::setw(11) << start << "  size=" << std::setw(10) << size);
    m_state.frameEnd = 0;
    if (size <= 0 || size > std::numeric_limits<std::int32_t>::max()) {
        VANTREL_LOG(Logger::ERROR, "add_video_samples: invalid size (" << size << ")");
        return;
    }
    // A reference picture is shown after the B-VOPs that follow it in
    // decoding order, so it waits for the next reference picture.
    if (!m_openIsBidirectional) handOverPending(input);
    vop.size = static_cast<std::int32_t>(size);
    m_pending.push_back(vop);
}

void MP4VAnalyser::handOverPending(ScanBuffer& input)
{
    // Offsets in frames, all one frame later so that none is negative: a
    // B-VOP is shown one frame before its decoding slot, a reference picture
    // as many frames after it as B-VOPs follow it.
    const auto following = static_cast<std::int64_t>(m_pending.size()) - 1;
    for (const PendingVop& vop : m_pending) {
        const std::int64_t frames = vop.bidirectional ? 0 : following + 1;
        const std::int64_t ticks = std::min<std::int64_t>(frames * m_movie->video.frameDuration,
            std::numeric_limits<std::int32_t>::max());
        m_movie->add_video_samples(input, static_cast<std::uint64_t>(vop.offset), vop.size,
            static_cast<std::uint32_t>(std::max<std::int64_t>(ticks, 0)), vop.intra);
        if (vop.gapEnd > vop.gapStart) handOverGap(input, vop);
    }
    m_pending.clear();
}

void MP4VAnalyser::handOverGap(ScanBuffer& input, const PendingVop& vop)
{
    // AAC is its analyser's, which took none of these bytes; without an audio
    // track no sound is known. Either way they are no part of the picture.
    if (m_settings.aac || m_movie->audio.tracks <= 0) {
        VANTREL_LOG(Logger::WARNING, "mp4v: " << vop.gapEnd - vop.gapStart << " bytes at " << vop.gapStart
                                              << " after a picture are no sound the reference describes: left out");
        return;
    }
    m_audio.handOverAudio(input, vop.gapStart, vop.gapEnd, vop.trailing);
}
