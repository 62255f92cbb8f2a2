/*
 * Answers per-sample and per-chunk questions from run-length tables with cursors that only move
 * forward. Asking for a lower number than before does not rewind them, so the later run may
 * answer. SampleOffsetWalk joins three tables: the chunk runs place a sample in a chunk, the chunk
 * offsets give its start, and the sizes before it in the chunk are added. visitFirstSamples drives
 * that walk over the listed samples.
 */
#include "movie/SampleTableWalk.h"
#include "qt/sample_queries.h"

#include <algorithm>

SampleOffsetWalk::SampleOffsetWalk(const QTTrack* track)
    : m_track(track)
{
    if (!track || track->stscCount == 0 || !track->stsc) {
        // offsetOf tests this flag before it touches the track, so a null track is never
        // dereferenced.
        m_pastTables = true;
        return;
    }
    m_chunk = track->stsc[0].firstChunk;
}

// Moves to the chunk that holds the sample, giving each chunk the samples per
// chunk of the run in force; a run whose first chunk is never met exactly is
// never used. False once the walk has left the chunk offset table.
bool SampleOffsetWalk::enterChunkOf(std::uint64_t sample)
{
    const QTStscEntry* runs = m_track->stsc;
    // With 3 samples per chunk from chunk 1 and 2 from chunk 3, sample 8 passes chunk 1 (samples 1
    // to 3) and chunk 2 (4 to 6) and stops in chunk 3, whose first sample is 7.
    while (sample >= m_firstSample + runs[m_entry].samplesPerChunk) {
        // Chunk numbers only grow, so no later sample can be placed either;
        // this also ends runs of 0 samples per chunk.
        if (m_chunk > m_track->stcoCount) {
            m_pastTables = true;
            return false;
        }
        // The chunk being left is counted with its own run, so this comes before m_entry can
        // advance.
        m_firstSample += runs[m_entry].samplesPerChunk;
        ++m_chunk;
        if (m_entry + 1 < m_track->stscCount && runs[m_entry + 1].firstChunk == m_chunk) ++m_entry;
        m_summedTo = m_firstSample;
        m_bytesBefore = 0;
        m_emptySampleBefore = false;
    }
    return true;
}

std::uint64_t SampleOffsetWalk::offsetOf(std::uint64_t sample)
{
    // Sizes up to m_summedTo are already added and cannot be taken back; asking for the same
    // sample again still works.
    if (m_pastTables || sample == 0 || sample < m_summedTo) return 0;
    if (!enterChunkOf(sample)) return 0;
    // The loop tests the chunk before stepping on, so it can stop one past the table. A first
    // chunk of 0 would make the index below wrap.
    if (m_chunk == 0 || m_chunk > m_track->stcoCount) return 0;
    if (m_track->fixedSampleSize != 0) {
        m_bytesBefore = std::uint64_t{m_track->fixedSampleSize} * (sample - m_firstSample);
        m_summedTo = sample;
    }
    // The sample's own size stays out of the sum. An empty sample earlier in the chunk leaves the
    // later ones unplaced until the next chunk resets the flag.
    for (; m_summedTo < sample; ++m_summedTo) {
        const std::uint32_t size = QTGetSampleSize(m_track, static_cast<std::uint32_t>(m_summedTo));
        if (size == 0) m_emptySampleBefore = true;
        m_bytesBefore += size;
    }
    if (m_emptySampleBefore) return 0;
    return m_track->stco[m_chunk - 1] + m_bytesBefore;
}

std::uint32_t SamplesPerChunkWalk::samplesPerChunk(std::uint64_t chunk)
{
    if (!m_track || chunk > m_track->stcoCount) return 0;
    while (m_passed < m_track->stscCount && m_track->stsc[m_passed].firstChunk <= chunk) ++m_passed;
    return m_passed == 0 ? 0 : m_track->stsc[m_passed - 1].samplesPerChunk;
}

std::int32_t CompositionOffsetWalk::offsetOf(std::uint64_t sample)
{
    if (!m_track) return 0;
    // Runs of 2 and 3 samples: sample 2 stays in the first run, sample 3 enters the second.
    // Samples past the last run keep its offset.
    while (m_visited < m_track->cttsCount && m_total < sample) {
        m_total += m_track->ctts[m_visited].sampleCount;
        ++m_visited;
    }
    return m_visited == 0 ? 0 : static_cast<std::int32_t>(m_track->ctts[m_visited - 1].sampleOffset);
}

bool SyncSampleWalk::isSync(std::uint64_t sample)
{
    if (!m_track || !m_track->syncTable) return true;
    while (m_passed < m_track->stssCount && m_track->stss[m_passed] < sample) ++m_passed;
    return m_passed < m_track->stssCount && m_track->stss[m_passed] == sample;
}

std::uint32_t usualSampleDuration(const QTTrack& track)
{
    std::uint32_t duration = 0, count = 0;
    for (std::uint32_t i = 0; i < track.sttsCount; ++i) {
        // The longest single run decides, and on a tie the earlier one stays.
        if (track.stts[i].sampleCount <= count) continue;
        count = track.stts[i].sampleCount;
        duration = track.stts[i].sampleDuration;
    }
    return duration;
}

std::uint64_t listedSamples(const QTTrack& track)
{
    return track.fixedSampleSize != 0 ? track.sampleCount
                                      : std::min<std::uint64_t>(track.sampleCount, track.stszCount);
}

void visitFirstSamples(const QTTrack& track, std::uint64_t fileSize, std::uint64_t most,
    const std::function<void(std::uint64_t, std::uint64_t, std::uint64_t)>& visit)
{
    SampleOffsetWalk offsets(&track);
    const std::uint64_t last = std::min(listedSamples(track), most);
    for (std::uint64_t sample = 1; sample <= last; ++sample) {
        const std::uint64_t offset = offsets.offsetOf(sample);
        const std::uint64_t size = QTGetSampleSize(&track, static_cast<std::uint32_t>(sample));
        // The first sample that cannot be placed ends the whole visit. Comparing the offset first
        // keeps the subtraction from wrapping.
        if (offset == 0 || offset > fileSize || size > fileSize - offset) return;
        visit(sample, offset, size);
    }
}
