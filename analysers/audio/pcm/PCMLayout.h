#pragma once
// How the input's PCM audio is laid out for the PCM analyser's waveform
// walk, apart from the analyser so that the walk's own headers need nothing
// of it.

#include <cstdint>

struct QTTrack;

struct PCMLayout {
    // Frames per chunk when the reference gives none.
    static constexpr std::int64_t defaultSamplesPerChunk = 5000;
    // Runs of so many frames never come from compressed video: each step of
    // its bytes stays below the limit with a chance of about two in three.
    static constexpr std::int64_t shortestHalfChunk = 256;

    std::int32_t bits = 0;
    std::uint32_t bytesPerSample = 0;
    std::int32_t channels = 0;
    std::uint32_t frame = 0; // bytes; 0 when the layout cannot be walked
    double full = 0;         // full scale of one sample
    std::int32_t maxStep = 0; // the largest step between frames that keeps the waveform
    std::uint32_t blockBytes = 0; // what the walk reads at a time: a block, or one frame when larger
    std::uint32_t blockStep = 0;  // the whole frames of a block
    std::uint32_t spanBytes = 0;  // the most a walk takes at a time: whole frames, at least one
    bool littleEndian = true;
    std::int64_t samplesPerChunk = defaultSamplesPerChunk;
    // The reference's chunks, in frames (see readChunkRange):
    // a chunk is whole units of a size that divides them, at most as long as
    // the largest of them. Chunks that share no such unit (1601 frames
    // beside 1602, as 48 kHz beside 29.97 pictures) are runs of at least
    // the shortest of them: the unit is that, and a chunk need not fill it.
    std::int64_t chunkUnitFrames = defaultSamplesPerChunk;
    std::int64_t maxChunkFrames = defaultSamplesPerChunk;
    bool chunksOfWholeUnits = true;
};

// Sets the chunk unit and the largest chunk of `layout` from the chunks of
// the reference's sound track.
void readChunkRange(const QTTrack& track, PCMLayout& layout);
