#pragma once
// How much of a gap between pictures is PCM sound when the gap is taken
// whole: the reference's chunks, whole; or, where its chunks share no unit
// (1601 frames beside 1602, as 48 kHz beside 29.97 pictures), every whole
// frame of a gap that holds at least the shortest of them, since no whole
// number of one chunk size fits such gaps.

#include <cstdint>
#include <functional>

class OutputMovie;

class PCMGapChunks {
public:
    // Reads the reference's chunks once.
    explicit PCMGapChunks(const OutputMovie& movie);

    // Bytes of sound at the start of a gap of `length` bytes, in frames of
    // `frameBytes`; `length` itself when nothing tells the chunks.
    std::int64_t soundBytes(std::int64_t length, std::int64_t frameBytes) const;
    // The same for the gap after the last picture, which no picture closes:
    // where chunks share no unit, the end of the input may cut a picture
    // short behind the sound, so the sound ends where `pictureAt` (bytes
    // from the gap's start) finds one begin at a chunk's end.
    std::int64_t trailingSoundBytes(std::int64_t length, std::int64_t frameBytes,
        const std::function<bool(std::int64_t)>& pictureAt) const;

private:
    std::int64_t m_chunkBytes = 0;
    // Frames of the shortest chunk where the chunks share no unit; else 0.
    std::int64_t m_shortestOfVaried = 0;
    std::int64_t m_longestFrames = 0;
};
