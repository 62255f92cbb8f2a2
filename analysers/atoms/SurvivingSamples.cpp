/*
 * Turns a model's sample tables into samples with their place in the input and hands them to the
 * sink. ChunkWalk works out which samples and bytes each chunk holds, insideInput accepts or
 * refuses the chunk as a whole, and the walker for the track's kind passes accepted ones on.
 * Offsets are logged as stored; `shift` is added on the way to the sink. Sample numbers start at
 * 1, and refused chunks still use theirs up, which keeps later samples matched to their sizes,
 * composition offsets and sync marks.
 */
#include "analysers/atoms/SurvivingSamples.h"

#include "core/logging.h"
#include "movie/SampleTableWalk.h"
#include "qt/records.h"

#include <cstdint>
#include <iomanip>
#include <limits>
#include <set>

namespace {

// The sink takes sizes as signed 32-bit values.
constexpr std::uint64_t kLargestSample = std::numeric_limits<std::int32_t>::max();

// One chunk of a track: its file offset as stored and its samples.
struct Chunk {
    std::uint64_t offset = 0;
    std::uint64_t firstSample = 0;  // 1-based
    std::uint64_t samples = 0;      // those the size table holds
    std::uint64_t bytes = 0;
    bool lastInTable = false;       // the size table ends inside or with it
};

// Walks a track's chunks in order, each once, with the size table's place
// carried from one chunk to the next.
class ChunkWalk {
public:
    explicit ChunkWalk(const QTTrack& track) : m_track(track), m_perChunk(&track) {}

    // False when the track has no chunk left.
    bool next(Chunk& chunk)
    {
        if (m_ended || m_chunk >= m_track.stcoCount) return false;
        ++m_chunk;
        const std::uint64_t perChunk = m_perChunk.samplesPerChunk(m_chunk);
        const std::uint64_t offset = m_track.stco[m_chunk - 1];
        // A zero entry ends the track: the walkers stop at the first false and do not ask for
        // later chunks.
        if (perChunk == 0 || offset == 0) return false;
        chunk = {offset, m_nextSample, perChunk, 0, false};
        // With a uniform size there is no size table to run out, so the chunk keeps its full
        // number of samples and lastInTable stays false.
        if (m_track.fixedSampleSize != 0) {
            chunk.bytes = perChunk * m_track.fixedSampleSize;
        } else {
            // The sizes left from this chunk's first sample on. With 10 sizes, next sample 9 and 4
            // per chunk, 2 are left: the chunk is cut to samples 9 and 10 and becomes the last.
            // The condition keeps the unsigned subtraction from wrapping.
            const std::uint64_t held = m_track.stszCount >= m_nextSample ? m_track.stszCount - m_nextSample + 1 : 0;
            if (held <= perChunk) {
                chunk.samples = held;
                chunk.lastInTable = true;
                m_ended = true;
            }
            for (std::uint64_t s = 0; s < chunk.samples; ++s) chunk.bytes += m_track.stsz[m_nextSample - 1 + s];
        }
        m_nextSample += perChunk;
        // False here only when the size table is empty from the start; a table that ends exactly
        // with a chunk has already set m_ended there.
        return chunk.samples > 0;
    }

private:
    const QTTrack& m_track;
    SamplesPerChunkWalk m_perChunk;
    std::uint64_t m_chunk = 0;
    std::uint64_t m_nextSample = 1;
    bool m_ended = false;
};

// `sample` is 1-based and, unless the size is uniform, must lie within the size table.
std::uint32_t sizeOf(const QTTrack& track, std::uint64_t sample)
{
    return track.fixedSampleSize != 0 ? track.fixedSampleSize : track.stsz[sample - 1];
}

// The chunk's bytes, moved by shift, lie inside the input and each sample
// can be handed over.
bool insideInput(const QTTrack& track, const Chunk& chunk, std::uint64_t shift, std::uint64_t inputSize)
{
    // Compares by subtraction because the sum of offset, shift and bytes could wrap around. With
    // 1000 bytes of input, offset 600 and shift 300 leave room for 100 bytes.
    if (chunk.offset > inputSize || shift > inputSize - chunk.offset) return false;
    if (chunk.bytes > inputSize - chunk.offset - shift) return false;
    if (track.fixedSampleSize != 0) return track.fixedSampleSize <= kLargestSample;
    // In a large input a chunk can fit as a whole while one of its samples is still too large for
    // the sink.
    for (std::uint64_t s = 0; s < chunk.samples; ++s)
        if (track.stsz[chunk.firstSample - 1 + s] > kLargestSample) return false;
    return true;
}

void reportRefused(std::uint64_t refused)
{
    if (refused) VANTREL_LOG(Logger::ERROR, "QT chunks outside the input refused: " << refused);
}

void walkVideo(const QTTrack& track, std::uint64_t shift, std::uint64_t inputSize, const SurvivingSampleSink& sink)
{
    ChunkWalk chunks(track);
    CompositionOffsetWalk compositions(&track);
    SyncSampleWalk syncSamples(&track);
    const std::set<std::uint32_t> partialSync(track.partialSync.begin(), track.partialSync.end());
    // A uniform size table knows how many samples there are.
    const std::uint64_t sampleCount = track.fixedSampleSize != 0 && track.sampleCount != 0 ? track.sampleCount
                                                                                           : UINT64_MAX;
    std::uint64_t refused = 0;
    // With 10 samples of uniform size in chunks of 4, the third chunk starts at 9 and gives only 9
    // and 10; the fourth starts at 13 and ends the loop.
    for (Chunk chunk; chunks.next(chunk) && chunk.firstSample <= sampleCount;) {
        if (!insideInput(track, chunk, shift, inputSize)) {
            ++refused;
            continue;
        }
        std::uint64_t offset = chunk.offset;
        for (std::uint64_t s = chunk.firstSample; s < chunk.firstSample + chunk.samples && s <= sampleCount; ++s) {
            const auto size = static_cast<std::int32_t>(sizeOf(track, s));
            // The sample numbers asked for only grow, with gaps where chunks were refused.
            const std::int32_t compositionOffset = compositions.offsetOf(s);
            VANTREL_LOG(Logger::INFO, "QT video sample " << std::setw(10) << offset << " - " << size << " - "
                                                         << compositionOffset);
            sink.video(offset + shift, size, compositionOffset, syncSamples.isSync(s) || partialSync.contains(s));
            offset += static_cast<std::uint32_t>(size);
        }
    }
    reportRefused(refused);
}

// Each sample of a chunk at its offset, to `take`.
template <typename Take>
void walkChunkSamples(const QTTrack& track, const Chunk& chunk, Take take)
{
    // Samples of a chunk lie back to back: from offset 100, sizes 10 and 20 give offsets 100 and
    // 110.
    std::uint64_t offset = chunk.offset;
    for (std::uint64_t s = chunk.firstSample; s < chunk.firstSample + chunk.samples; ++s) {
        const auto size = static_cast<std::int32_t>(sizeOf(track, s));
        take(offset, size);
        offset += static_cast<std::uint32_t>(size);
    }
}

void walkAudio(const QTTrack& track, std::uint32_t index, std::uint64_t shift, std::uint64_t inputSize,
               const SurvivingSampleSink& sink)
{
    ChunkWalk chunks(track);
    std::uint64_t refused = 0;
    for (Chunk chunk; chunks.next(chunk);) {
        // Audio of uniform size goes over in one call per chunk: 1024 samples of 4 bytes become
        // one piece of 4096. The chunk's total must therefore fit the signed size, not just each
        // sample.
        const bool wholeChunk = track.fixedSampleSize != 0;
        if (!insideInput(track, chunk, shift, inputSize) || (wholeChunk && chunk.bytes > kLargestSample)) {
            ++refused;
            continue;
        }
        if (wholeChunk) {
            VANTREL_LOG(Logger::INFO, "QT audio samples " << index << " - " << std::setw(10) << chunk.offset << " - "
                                                          << chunk.bytes);
            sink.audio(chunk.offset + shift, static_cast<std::int32_t>(chunk.bytes), static_cast<std::int32_t>(index));
            continue;
        }
        walkChunkSamples(track, chunk, [&](std::uint64_t offset, std::int32_t size) {
            VANTREL_LOG(Logger::INFO, "QT audio sample " << index << " - " << std::setw(10) << offset << " - "
                                                         << size);
            sink.audio(offset + shift, size, static_cast<std::int32_t>(index));
        });
    }
    reportRefused(refused);
}

// A data track's samples each on its own, whatever their sizes.
void walkData(const QTTrack& track, std::uint32_t index, std::uint64_t shift, std::uint64_t inputSize,
              const SurvivingSampleSink& sink)
{
    ChunkWalk chunks(track);
    std::uint64_t refused = 0;
    for (Chunk chunk; chunks.next(chunk);) {
        if (!insideInput(track, chunk, shift, inputSize)) {
            ++refused;
            continue;
        }
        walkChunkSamples(track, chunk, [&](std::uint64_t offset, std::int32_t size) {
            VANTREL_LOG(Logger::INFO, "QT data sample " << index << " - " << std::setw(10) << offset << " - "
                                                        << size);
            sink.data(offset + shift, size, index);
        });
    }
    reportRefused(refused);
}

bool isDataTrack(const QTFile& model, const QTTrack& track)
{
    // Compared by address, so the video and audio pointers must lead into `tracks` for their
    // tracks to be left out here.
    if (&track == model.videoTrack) return false;
    for (std::uint32_t t = 0; t < model.audioTrackCount && t < QT_MAX_TRACKS; ++t)
        if (&track == model.audioTracks[t]) return false;
    return true;
}

}  // namespace

void walkSurvivingSamples(const QTFile& model, std::uint64_t shift, std::uint64_t inputSize,
                          const SurvivingSampleSink& sink)
{
    if (model.videoTrack) walkVideo(*model.videoTrack, shift, inputSize, sink);
    for (std::uint32_t t = 0; t < model.audioTrackCount && t < QT_MAX_TRACKS; ++t)
        if (model.audioTracks[t]) walkAudio(*model.audioTracks[t], t, shift, inputSize, sink);
    // The data callback is optional; the video and audio ones are called without such a test.
    if (!sink.data) return;
    // Here `t` counts through all tracks of the model, while the audio loop above counts audio
    // tracks alone.
    for (std::uint32_t t = 0; t < model.tracks.size(); ++t)
        if (isDataTrack(model, model.tracks[t])) walkData(model.tracks[t], t, shift, inputSize, sink);
}
