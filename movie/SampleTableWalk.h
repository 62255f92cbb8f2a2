#pragma once
// Walks over a track's sample tables for samples and chunks asked for in
// ascending order. Each answers what the container library's sample query of
// the same name answers, but carries its place from one call to the next, so
// that a walk over all samples visits each table entry once instead of
// rescanning the tables for every sample.

#include "qt/records.h"

#include <cstdint>
#include <functional>

// QTGetSampleOffset for samples 1, 2, 3 ... (ascending, gaps allowed).
class SampleOffsetWalk {
public:
    explicit SampleOffsetWalk(const QTTrack* track);
    // 0 when the sample cannot be placed.
    std::uint64_t offsetOf(std::uint64_t sample);

private:
    bool enterChunkOf(std::uint64_t sample);

    const QTTrack* m_track;
    bool m_pastTables = false;
    std::uint64_t m_chunk = 0;       // 1-based
    std::uint64_t m_firstSample = 1;  // first sample of m_chunk
    std::uint32_t m_entry = 0;        // stsc run in force
    std::uint64_t m_summedTo = 1;     // sizes of m_firstSample .. m_summedTo - 1 are in m_bytesBefore
    std::uint64_t m_bytesBefore = 0;
    bool m_emptySampleBefore = false;
};

// QTGetSamplesPerChunk for chunks in ascending order.
class SamplesPerChunkWalk {
public:
    explicit SamplesPerChunkWalk(const QTTrack* track) : m_track(track) {}
    std::uint32_t samplesPerChunk(std::uint64_t chunk);

private:
    const QTTrack* m_track;
    std::uint32_t m_passed = 0;  // stsc runs whose first chunk is at most the chunk asked last
};

// QTGetSampleCompositionOffset for samples in ascending order.
class CompositionOffsetWalk {
public:
    explicit CompositionOffsetWalk(const QTTrack* track) : m_track(track) {}
    std::int32_t offsetOf(std::uint64_t sample);

private:
    const QTTrack* m_track;
    std::uint32_t m_visited = 0;  // ctts runs visited
    std::uint64_t m_total = 0;    // samples of the visited runs
};

// Whether samples in ascending order are sync samples (key pictures): every
// one without a sync table, else those it lists.
class SyncSampleWalk {
public:
    explicit SyncSampleWalk(const QTTrack* track) : m_track(track) {}
    bool isSync(std::uint64_t sample);

private:
    const QTTrack* m_track;
    std::uint32_t m_passed = 0;  // entries below the sample asked last
};

// The duration most of the track's samples last, media units; 0 without a
// time-to-sample table.
std::uint32_t usualSampleDuration(const QTTrack& track);

// The samples the track's tables list: its sample count, bounded by the
// entries its size table really holds.
std::uint64_t listedSamples(const QTTrack& track);

// Calls visit(sample, offset, size) for the track's first samples (1-based,
// at most `most`) in order, up to the first that does not lie inside a file
// of fileSize bytes: a table's offsets and sizes are never trusted beyond it.
void visitFirstSamples(const QTTrack& track, std::uint64_t fileSize, std::uint64_t most,
    const std::function<void(std::uint64_t sample, std::uint64_t offset, std::uint64_t size)>& visit);
