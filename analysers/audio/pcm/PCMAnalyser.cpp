#include "analysers/audio/pcm/PCMAnalyser.h"

#include "analysers/audio/gap/GapAudio.h"
#include "analysers/audio/pcm/PCMAnalyserWalk.h"
#include "analysers/audio/pcm/PCMSureBlocksAhead.h"
#include "analysers/audio/gap/IndexAtoms.h"
#include "analysers/ScanInfo.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "qt/codec_table.h"
#include "qt/records.h"
#include "qt/sample_queries.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <numeric>

using namespace pcmwalk;

namespace {
// A step of this share of full scale or more is no waveform.
constexpr double kStepLimit = 0.4;
// The most channels a sound description can state in its classic form; a
// frame is read whole, so the count bounds what one walk step reads.
constexpr std::int32_t kMaxChannels = 65535;
const std::string kDefaultCodec = "sowt";

// The largest whole step that stays below the share of full scale.
std::int32_t largestStep(double full)
{
    const double limit = kStepLimit * full;
    auto step = static_cast<std::int32_t>(std::floor(limit));
    while (static_cast<double>(step) >= limit) --step;
    return step;
}

// Energy adds channel 0 over full scale frame by frame; those partial sums are
// exact, and equal to the whole-number sum over full scale, while the number
// of frames times full scale stays within a double's 53 bits.
std::int64_t exactEnergyFrames(double full)
{
    return static_cast<std::int64_t>(std::ldexp(1.0, 53) / full);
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


PCMAnalyser::PCMAnalyser(OutputMovie* movie, ScanView scan)
    : StreamAnalyser(movie, scan)
    , m_empty(movie)
{
}

PCMAnalyser::~PCMAnalyser() = default;

bool PCMAnalyser::probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    (void)window;
    (void)available;
    return offset >= acceptedFrom();
}

std::uint32_t PCMAnalyser::nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
    std::uint32_t available)
{
    (void)window;
    (void)available;
    const std::int64_t from = acceptedFrom();
    if (offset >= from) return 0;
    const std::int64_t refused = from - offset;
    return refused >= count ? count : static_cast<std::uint32_t>(refused);
}

std::int64_t PCMAnalyser::acceptedFrom() const
{
    // Positions passed over ahead were judged with the layout of then.
    return layoutStands() ? m_acceptFrom : m_nextPos;
}

bool PCMAnalyser::layoutStands() const
{
    const AudioParams& audio = m_movie->audio;
    return m_layoutKnown && audio.sampleSize == m_layoutSampleSize && audio.channels == m_layoutChannels
           && m_movie->refFile == m_layoutRef && (audio.codec.empty() ? kDefaultCodec : audio.codec) == m_layoutCodec;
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
    if (codecFamily(codec) == CodecFamily::Aac) return layout;
    layout.bits = sampleSize;
    layout.bytesPerSample = static_cast<std::uint32_t>(sampleSize) / 8;
    layout.channels = channels;
    layout.frame = layout.bytesPerSample * static_cast<std::uint32_t>(channels);
    layout.full = sampleSize == 16 ? 32768.0 : 8388608.0;
    layout.maxStep = largestStep(layout.full);
    layout.blockBytes = std::max(walkBlockBytes, layout.frame);
    layout.blockStep = layout.blockBytes / layout.frame * layout.frame;
    layout.spanBytes = std::max(kCacheBytes / layout.frame, 1u) * layout.frame;
    // A reference track without a first chunk tells nothing about chunks
    // and counts as none, never as chunks of 0 frames.
    const std::uint32_t perChunk = refTrack ? QTGetSamplesPerChunk(refTrack, 1) : 0;
    if (perChunk == 0) refTrack = nullptr;
    layout.samplesPerChunk = refTrack ? perChunk : defaultSamplesPerChunk;
    layout.chunkUnitFrames = layout.samplesPerChunk;
    layout.maxChunkFrames = layout.samplesPerChunk;
    if (refTrack) readChunkRange(*refTrack, layout);
    layout.littleEndian = isLittleEndian(codec, refTrack);
    return layout;
}

const PCMAnalyser::Layout& PCMAnalyser::currentLayout()
{
    if (layoutStands()) return m_layout;
    const AudioParams& audio = m_movie->audio;
    const QTTrack* refTrack = m_movie->refFile ? m_movie->refFile->getAudioTrack(0) : nullptr;
    const std::string& codec = audio.codec.empty() ? kDefaultCodec : audio.codec;
    const Layout layout = layoutFor(audio.sampleSize, audio.channels, codec, refTrack);
    // What was learnt of chains holds only for the layout it was learnt with.
    if (layout.frame != m_layout.frame || layout.bits != m_layout.bits || layout.channels != m_layout.channels
        || layout.littleEndian != m_layout.littleEndian)
        m_chains.fill(Chain{});
    m_layout = layout;
    m_layoutSampleSize = audio.sampleSize;
    m_layoutChannels = audio.channels;
    m_layoutCodec = codec;
    m_layoutRef = m_movie->refFile;
    m_layoutKnown = true;
    return m_layout;
}

void PCMAnalyser::othersProbeNothingBefore(std::int64_t end)
{
    m_othersClearEnd = end;
}

bool PCMAnalyser::analyse(std::int64_t offset, ScanBuffer& input)
{
    const std::int64_t clearEnd = m_othersClearEnd;
    m_othersClearEnd = 0;
    m_changedOthers = false;
    const Layout& layout = currentLayout();
    // A layout that cannot be walked finds nothing, here or anywhere after.
    if (layout.frame == 0) {
        m_runLength = 0;
        m_acceptFrom = std::numeric_limits<std::int64_t>::max();
        return false;
    }
    if (m_movie->audio.codec.empty()) {
        m_movie->audio.codec = kDefaultCodec;
        m_changedOthers = true;
    }
    // Over noise a walk ends within a few frames and the next starts a few
    // bytes on: while no other analyser wants a position in between and no
    // walk changed what they read, the next walk is taken here, as the scan
    // loop would offer it next.
    for (;;) {
        // Empty space is no sound: walks resume behind it.
        bool empty = false;
        const std::int64_t runEnd = oneValueRunEnd(offset, input, empty);
        if (empty) {
            m_nextPos = runEnd;
            m_acceptFrom = runEnd;
            if (runEnd >= clearEnd) return false;
            offset = runEnd;
            continue;
        }
        if (runEnd - offset >= kLongSilence) {
            handOverSilence(offset, runEnd, layout, input);
            return false;
        }
        // Walks through noise, taken in one sweep; the one it leaves is
        // taken below, after the test for empty space.
        const std::int64_t swept = offset;
        if (takeShortWalks(offset, clearEnd, layout, input)) return false;
        if (offset != swept) continue;
        m_runLength = 0;
        walkFrom(offset, layout, input);
        // Walks that would examine one frame and break at once, or find no
        // frame at all, change nothing: the next walk is where one would not.
        m_acceptFrom = m_nextPos;
        if (m_settings.pcmcut >= 0)
            m_acceptFrom = firstWalkWithEffect(std::max(m_nextPos, offset + 1), layout, input);
        const std::int64_t next = std::max(m_acceptFrom, offset + 1);
        if (m_changedOthers || next >= clearEnd) return false;
        offset = next;
    }
}

void PCMAnalyser::walkFrom(std::int64_t offset, const Layout& layout, ScanBuffer& input)
{
    if (m_chainSource != &input) {
        m_chains.fill(Chain{});
        m_chainSource = &input;
    }

    Walk w;
    w.first = offset;
    w.start = offset;
    w.cur = offset;
    w.limit = walkLimit(offset, layout, input);
    Chain* chain = chainHolding(offset, layout);
    if (chain) {
        // The first frame meets the last continuous one of an earlier walk;
        // only when it fits does the known chain follow.
        const std::int64_t limit = w.limit;
        w.limit = std::min(limit, offset + static_cast<std::int64_t>(layout.frame));
        follow(w, layout, input);
        w.limit = limit;
        if (w.brokeOff || w.cur >= w.limit) chain = nullptr;
    }
    // Skipping costs a read of the frames from the chain's first to the
    // walk's; a short rest of the chain is cheaper to walk.
    if (chain && std::min(chain->end, w.limit) - offset <= 2 * (offset - chain->first)) chain = nullptr;
    if (chain) {
        const std::int64_t sumBeforeOffset = sumOfFrames(chain->first, offset, layout, input);
        skipKnownFrames(w, *chain, sumBeforeOffset, layout, input);
        follow(w, layout, input);
        rebase(w, *chain, sumBeforeOffset);
    } else {
        follow(w, layout, input);
        remember(w, layout);
    }

    if (w.brokeOff) {
        const std::int64_t cut = static_cast<std::int64_t>(layout.frame) * m_settings.pcmcut;
        w.start += cut;
        w.cur -= cut;
    }
    // A walk that began a few frames into a chunk counts the frames back to
    // where the chunk's waveform begins
    // (or the frames it lies inside a picture in front, which it moves off).
    const std::int64_t start = m_runLength > 0 ? waveformStart(w.start, layout, input) : w.start;
    const auto frame = static_cast<std::int64_t>(layout.frame);
    std::int64_t frames = m_runLength
                          + (start <= w.start ? (w.start - start) / frame : -((start - w.start + frame - 1) / frame));
    // A run that reaches the end of the input is the last chunk, cut short
    // there: its frames up to the end count, and it need not fill a unit.
    const bool atEnd = !w.brokeOff && w.cur >= w.limit;
    if (atEnd) frames += (static_cast<std::int64_t>(std::min<std::uint64_t>(input.fileSize(), INT64_MAX)) - w.cur) / frame;
    const std::int64_t least = atEnd ? std::min(layout.chunkUnitFrames, PCMLayout::shortestHalfChunk) : layout.chunkUnitFrames;
    if (frames < least) {
        // A long run that falls short of every chunk size is worth a line: sound may be lost there.
        if (2 * frames >= least)
            VANTREL_LOG(Logger::INFO, "PCM run at " << w.start << " of " << frames
                                                     << " frames is shorter than a chunk: left out");
        m_nextPos = w.cur;
        return;
    }
    w.start = start;
    handOverChunk(w, atEnd ? std::min(frames, layout.maxChunkFrames) : frames, layout, input);
}

std::int64_t PCMAnalyser::oneValueRunEnd(std::int64_t offset, ScanBuffer& input, bool& empty)
{
    // Only a position whose next bytes repeat one value may lie in a run.
    constexpr std::uint32_t kLooked = 16;
    empty = false;
    const ScanBlock head = bytesAt(input, static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0)), kLooked, kLooked);
    if (head.size() < kLooked || repeatedBytes(head.data(), kLooked) < kLooked) return offset;
    return m_empty.runEndAt(input, offset, empty);
}

double PCMAnalyser::energyOf(const Walk& w, const Layout& layout, ScanBuffer& input)
{
    if (w.framesExamined <= exactEnergyFrames(layout.full)) return static_cast<double>(w.sum) / layout.full;
    // Too long a walk for exact sums: added up frame by frame as it went.
    double energy = 0;
    for (std::int64_t k = 0; k < w.framesExamined; ++k)
        energy += frameAt(w.first + k * static_cast<std::int64_t>(layout.frame), layout, input).first / layout.full;
    return energy;
}

bool PCMAnalyser::smallSteps(std::int32_t d0, std::int32_t d1, const Layout& layout)
{
    return std::abs(d0) <= layout.maxStep && std::abs(d1) <= layout.maxStep;
}

std::int64_t PCMAnalyser::waveformStart(std::int64_t start, const Layout& layout, ScanBuffer& input)
{
    // A walk compares its first frame with the last one of the walk before,
    // so a chunk is often found a frame or two after its first byte; placed
    // there, its end would cover the head of the sample behind it. When the
    // waveform continues back to the end of a sample already found close in
    // front, the chunk starts there (less than a frame off: the walk read the
    // frames shifted by a channel). "pcmcut" places chunks by hand.
    if (m_settings.pcmcut != 0) return start;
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
    const std::int64_t reach = backReach(layout);
    if (claimedEnd <= 0 || start <= claimedEnd || start - claimedEnd >= reach) return start;
    // Read forward through the cache: memory stays one frame or the cache,
    // whatever the layout claims.
    std::int64_t at = start - (start - claimedEnd) / frame * frame;
    std::pair<std::int32_t, std::int32_t> previous = frameAt(at, layout, input);
    for (at += frame; at <= start; at += frame) {
        const std::pair<std::int32_t, std::int32_t> next = frameAt(at, layout, input);
        if (!smallSteps(next.first - previous.first, next.second - previous.second, layout)) return start;
        previous = next;
    }
    return claimedEnd;
}

void PCMAnalyser::handOverChunk(const Walk& w, std::int64_t runFrames, const Layout& layout, ScanBuffer& input)
{
    // The run's whole units as one chunk (a last chunk: all of it), up to
    // the largest of the reference's chunks; the frames of a run that follow
    // the sound into the picture behind it are fewer than a unit.
    const std::int64_t units =
        layout.chunksOfWholeUnits ? runFrames / layout.chunkUnitFrames * layout.chunkUnitFrames : runFrames;
    const std::int64_t frames = std::min(units > 0 ? units : runFrames, layout.maxChunkFrames);
    const std::int64_t size = frames * static_cast<std::int64_t>(layout.frame);
    const auto fileSize = static_cast<std::int64_t>(std::min<std::uint64_t>(input.fileSize(), INT64_MAX));
    // "pcmcut" may move the start before the input or the end past it.
    if (w.start < 0 || size > std::numeric_limits<std::int32_t>::max() || w.start > fileSize - size) {
        VANTREL_LOG(Logger::DEBUG, "PCM chunk outside the input at " << w.start << "  size=" << size);
        m_nextPos = w.cur;
        return;
    }
    // The sound of a recording ends where an index, a file header or empty
    // space begins; bytes that spell the names of an index are none.
    const std::int64_t stop = soundStopAt(m_empty, input, w.start, w.start + size);
    if (stop < w.start + size || holdsIndexAtoms(input, w.start, size)) {
        const std::int64_t soundFrames = (stop - w.start) / static_cast<std::int64_t>(layout.frame);
        m_nextPos = std::max(stop + 1, m_empty.endOfRunAt(input, stop));
        if (stop == w.start + size || soundFrames < std::min(layout.chunkUnitFrames, PCMLayout::shortestHalfChunk)) {
            VANTREL_LOG(Logger::DEBUG, "PCM run at " << w.start << " ends in an index or empty space: left out");
            return;
        }
        handOverSound(w, soundFrames * static_cast<std::int64_t>(layout.frame), layout, input);
        return;
    }
    handOverSound(w, size, layout, input);
}

void PCMAnalyser::handOverSound(const Walk& w, std::int64_t size, const Layout& layout, ScanBuffer& input)
{
    VANTREL_LOG(Logger::INFO, "PCM   at " << std::setw(11) << w.start << "  size=" << std::setw(10) << size
                                        << "  startvalue=" << w.startValue << "  stopvalue=" << w.stopValue
                                        << "  energy=" << energyOf(w, layout, input) << "  diff=" << w.d0
                                        << "  diff2=" << w.d1);
    m_movie->addAudioSample(input, static_cast<std::uint64_t>(w.start), static_cast<std::int32_t>(size), 0xFFFFFFFFu);
    m_changedOthers = true;
    m_nextPos = w.start + size;
}
