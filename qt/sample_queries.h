#pragma once
// Sample queries: where a track's samples and chunks lie and how large they
// are, answered from its tables.

#include "qt/records.h"

#include <cstdint>

double QTGetTrackFps(const QTTrack* track);
std::uint32_t QTGetSampleSize(const QTTrack* track, std::uint32_t sample);
std::uint64_t QTGetSampleOffset(const QTTrack* track, std::uint32_t sample);
const QTStscEntry* QTFindStscEntry(const QTTrack* track, std::uint32_t chunk);
std::uint32_t QTGetSamplesPerChunk(const QTTrack* track, std::uint32_t chunk);
std::uint32_t QTGetChunkSize(const QTTrack* track, std::uint32_t chunk);
std::int32_t QTGetSampleCompositionOffset(const QTTrack* track, std::int32_t sample);
