#include "analysers/PCMAnalyser.h"

#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "qt/codec_table.h"
#include "qt/qt.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>

namespace {
// A step of this share of full scale or more is no waveform.
constexpr double kStepLimit = 0.4;
// So many frames in a row repeating channel 0 are no waveform either.
constexpr std::int64_t kEqualLimit = 1000;
// The most channels a sound description can state in its classic form; a
// frame is read whole, so the count bounds what one walk step reads.
constexpr std::int32_t kMaxChannels = 65535;
constexpr std::uint32_t kCacheBytes = 0x10000;
// How far back a found chunk's start may move to where its waveform begins.
constexpr std::int64_t kMaxBackFrames = 1024;

std::int32_t signExtend(std::uint32_t value, std::int32_t bits)
{
    const std::uint32_t signBit = 1u << (bits - 1);
    return static_cast<std::int32_t>(value ^ signBit) - static_cast<std::int32_t>(signBit);
}

// Some codes name their byte order; the others state it in the reference's
// sample description.
bool isLittleEndian(const std::string& codec, const QTTrack* refTrack)
{
    const CodecRow* row = findCodec(codec);
    if (row && row->byteOrder == ByteOrder::Little) return true;
    if (row && row->byteOrder == ByteOrder::Big) return false;
    return refTrack == nullptr || refTrack->endian != 0;
}
}

struct PCMAnalyser::Walk {
    std::int64_t start = 0;  // where the chunk begins
    std::int64_t cur = 0;    // next frame to examine
    std::int64_t framesExamined = 0;
    std::int32_t startValue = 0;
    std::int32_t stopValue = 0;
    std::int64_t equalCount = 0;
    double energy = 0;
    std::int32_t d0 = 0;  // steps of the last frame examined
    std::int32_t d1 = 0;
};

PCMAnalyser::PCMAnalyser(OutputMovie* movie, ScanInfo* scanInfo)
    : StreamAnalyser(movie, scanInfo)
{
}

bool PCMAnalyser::probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    (void)window;
    (void)available;
    return offset >= m_nextPos;
}

std::uint32_t PCMAnalyser::nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
    std::uint32_t available)
{
    (void)window;
    (void)available;
    if (offset >= m_nextPos) return 0;
    const std::int64_t refused = m_nextPos - offset;
    return refused >= count ? count : static_cast<std::uint32_t>(refused);
}

std::int32_t PCMAnalyser::readSample(const ScanBlock& block, std::uint32_t index, std::int32_t bits, bool littleEndian)
{
    if (bits != 16 && bits != 24) return 0;
    const std::uint32_t bytes = static_cast<std::uint32_t>(bits) / 8;
    if (index > block.size() || block.size() - index < bytes) return 0;
    const std::uint8_t* b = block.data() + index;
    std::uint32_t value = 0;
    for (std::uint32_t k = 0; k < bytes; ++k) {
        const std::uint32_t byte = littleEndian ? b[bytes - 1 - k] : b[k];
        value = value << 8 | byte;
    }
    return signExtend(value, bits);
}

PCMAnalyser::Layout PCMAnalyser::layoutFor(std::int32_t sampleSize, std::int32_t channels, const std::string& codec,
    const QTTrack* refTrack)
{
    Layout layout;
    if ((sampleSize != 16 && sampleSize != 24) || channels < 1 || channels > kMaxChannels) return layout;
    // Compressed audio (AAC) is no waveform: what the walk would find in it
    // are false chunks that bury the pictures around them.
    const CodecRow* row = findCodec(codec);
    if (row && !row->video && !row->pcm) return layout;
    layout.bits = sampleSize;
    layout.bytesPerSample = static_cast<std::uint32_t>(sampleSize) / 8;
    layout.channels = channels;
    layout.frame = layout.bytesPerSample * static_cast<std::uint32_t>(channels);
    layout.full = sampleSize == 16 ? 32768.0 : 8388608.0;
    // A reference track without a first chunk tells nothing about chunks
    // and counts as none, never as chunks of 0 frames.
    const std::uint32_t perChunk = refTrack ? QTGetSamplesPerChunk(refTrack, 1) : 0;
    if (perChunk == 0) refTrack = nullptr;
    layout.samplesPerChunk = refTrack ? perChunk : defaultSamplesPerChunk;
    layout.littleEndian = isLittleEndian(codec, refTrack);
    return layout;
}

bool PCMAnalyser::analyse(std::int64_t offset, ScanBuffer& input)
{
    static const std::string defaultCodec = "sowt";
    AudioParams& audio = m_movie->audio;
    const QTTrack* refTrack = m_movie->refFile ? m_movie->refFile->getAudioTrack(0) : nullptr;
    const std::string& codec = audio.codec.empty() ? defaultCodec : audio.codec;
    const Layout layout = layoutFor(audio.sampleSize, audio.channels, codec, refTrack);
    m_runLength = 0;
    // A layout that cannot be walked finds nothing.
    if (layout.frame == 0) return false;
    if (audio.codec.empty()) audio.codec = defaultCodec;

    Walk w;
    w.start = offset;
    w.cur = offset;
    walk(w, layout, input);
    if (m_runLength < layout.samplesPerChunk) {
        m_nextPos = w.cur;
        return false;
    }
    handOverChunk(w, layout, input);
    return false;
}

void PCMAnalyser::walk(Walk& w, const Layout& layout, ScanBuffer& input)
{
    // A frame is examined only while it lies wholly in the block; a block
    // holds at least one frame, so every full block moves the walk on.
    const std::uint32_t blockBytes = std::max(walkBlockBytes, layout.frame);
    for (;;) {
        const ScanBlock block = bytesAt(input, static_cast<std::uint64_t>(w.cur), blockBytes);
        if (block.size() < blockBytes) return;  // end of the input
        for (std::uint32_t i = 0; blockBytes - i >= layout.frame; i += layout.frame) {
            if (examineFrame(w, layout, block, i)) continue;
            const std::int64_t cut = static_cast<std::int64_t>(layout.frame) * m_scanInfo->pcmcut;
            w.start += cut;
            w.cur -= cut;
            return;
        }
    }
}

bool PCMAnalyser::examineFrame(Walk& w, const Layout& layout, const ScanBlock& block, std::uint32_t i)
{
    const std::int32_t s0 = readSample(block, i, layout.bits, layout.littleEndian);
    if (w.framesExamined++ == 0) w.startValue = s0;
    w.energy += s0 / layout.full;
    w.d0 = s0 - m_lastSample0;
    // A mono stream has no second channel to read or compare.
    std::int32_t s1 = m_lastSample1;
    w.d1 = 0;
    if (layout.channels >= 2) {
        s1 = readSample(block, i + layout.bytesPerSample, layout.bits, layout.littleEndian);
        w.d1 = s1 - m_lastSample1;
    }
    w.equalCount = s0 == m_lastSample0 ? w.equalCount + 1 : 0;

    const bool continuous = smallSteps(w.d0, w.d1, layout) && w.equalCount < kEqualLimit;
    if (!continuous) return false;
    if (m_runLength < std::numeric_limits<std::int32_t>::max()) ++m_runLength;
    if (m_runLength == layout.samplesPerChunk) w.stopValue = s0;
    w.cur += layout.frame;
    m_lastSample0 = s0;
    m_lastSample1 = s1;
    return true;
}

bool PCMAnalyser::smallSteps(std::int32_t d0, std::int32_t d1, const Layout& layout)
{
    const double limit = kStepLimit * layout.full;
    return limit > std::abs(static_cast<double>(d0)) && limit > std::abs(static_cast<double>(d1));
}

std::int64_t PCMAnalyser::waveformStart(std::int64_t start, const Layout& layout, ScanBuffer& input)
{
    // A walk compares its first frame with the last one of the walk before,
    // so a chunk is often found a frame or two after its first byte; placed
    // there, its end would cover the head of the sample behind it. When the
    // waveform continues back to the end of a sample already found close in
    // front, the chunk starts there (less than a frame off: the walk read the
    // frames shifted by a channel). "pcmcut" places chunks by hand.
    if (m_scanInfo->pcmcut != 0) return start;
    const auto frame = static_cast<std::int64_t>(layout.frame);
    // Found a few frames early, inside the picture in front: it starts where that ends.
    const ClaimedBytes::Range inside = m_movie->claimedBytes().firstEndingAfter(static_cast<std::uint64_t>(start));
    if (inside.start <= static_cast<std::uint64_t>(start)) {
        const std::uint64_t early = inside.end - static_cast<std::uint64_t>(start);
        const auto most = static_cast<std::uint64_t>(OutputMovie::pcmPlacementFrames * frame);
        return early <= most ? static_cast<std::int64_t>(inside.end) : start;
    }
    const auto claimedEnd = static_cast<std::int64_t>(
        std::min<std::uint64_t>(m_movie->claimedBytes().claimedUpTo(static_cast<std::uint64_t>(start)), INT64_MAX));
    const std::int64_t reach = std::min(layout.samplesPerChunk, kMaxBackFrames) * frame;
    if (claimedEnd <= 0 || start <= claimedEnd || start - claimedEnd >= reach) return start;
    const std::int64_t frames = (start - claimedEnd) / frame;
    const std::int64_t first = start - frames * frame;
    const auto bytes = static_cast<std::uint32_t>((frames + 1) * frame);
    m_backBytes.resize(bytes);
    if (input.read(m_backBytes.data(), static_cast<std::uint64_t>(first), bytes) != bytes) return start;
    const ScanBlock block(m_backBytes.data(), bytes, false);
    const auto channel = [&](std::int64_t k, std::uint32_t c) {
        return readSample(block, static_cast<std::uint32_t>(k * frame) + c * layout.bytesPerSample, layout.bits,
            layout.littleEndian);
    };
    for (std::int64_t k = frames; k > 0; --k) {
        const std::int32_t d0 = channel(k, 0) - channel(k - 1, 0);
        const std::int32_t d1 = layout.channels >= 2 ? channel(k, 1) - channel(k - 1, 1) : 0;
        if (!smallSteps(d0, d1, layout)) return start;
    }
    return claimedEnd;
}

void PCMAnalyser::handOverChunk(const Walk& found, const Layout& layout, ScanBuffer& input)
{
    Walk w = found;
    w.start = waveformStart(found.start, layout, input);
    const std::int64_t size = layout.samplesPerChunk * static_cast<std::int64_t>(layout.frame);
    const auto fileSize = static_cast<std::int64_t>(std::min<std::uint64_t>(input.fileSize(), INT64_MAX));
    // "pcmcut" may move the start before the input or the end past it.
    if (w.start < 0 || size > std::numeric_limits<std::int32_t>::max() || w.start > fileSize - size) {
        VANTREL_LOG(Logger::DEBUG, "PCM chunk outside the input at " << w.start << "  size=" << size);
        m_nextPos = w.cur;
        return;
    }
    VANTREL_LOG(Logger::INFO, "PCM   at " << std::setw(11) << w.start << "  size=" << std::setw(10) << size
                                        << "  startvalue=" << w.startValue << "  stopvalue=" << w.stopValue
                                        << "  energy=" << w.energy << "  diff=" << w.d0 << "  diff2=" << w.d1);
    m_movie->addAudioSample(input, static_cast<std::uint64_t>(w.start), static_cast<std::int32_t>(size), 0xFFFFFFFFu);
    m_nextPos = w.start + size;
}

ScanBlock PCMAnalyser::bytesAt(ScanBuffer& input, std::uint64_t offset, std::uint32_t count)
{
    const bool cached = m_cacheSource == &input && offset >= m_cacheStart && offset - m_cacheStart <= m_cache.size()
                        && m_cache.size() - (offset - m_cacheStart) >= count;
    if (!cached) {
        m_cache.resize(std::max(count, kCacheBytes));
        m_cache.resize(input.read(m_cache.data(), offset, static_cast<std::uint32_t>(m_cache.size())));
        m_cacheStart = offset;
        m_cacheSource = &input;
    }
    const std::uint64_t index = offset - m_cacheStart;
    const auto held = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, m_cache.size() - index));
    return ScanBlock(m_cache.data() + index, held, false);
}
