#pragma once
// Empty space: a run of one byte value far longer than anything a recording
// writes (erased flash reads 0xFF, a formatted card or a file system's
// reserve reads zeros). It is never sound or picture, and it ends the
// recording in front of it.
//
// Where the line is: the longest run of one value a recording writes is the
// digital silence of one audio group, every track's chunk between two
// pictures (a muted camera writes chunks of zeros). A group of eight tracks
// of 24-bit sound for half a second is 576 KB; cameras write far less.
// Pictures hold no such runs (H.264 and H.265 forbid three zeros in a unit,
// the other families code flat areas in a few bytes). So a run of 1 MiB,
// or of two of the reference's audio groups when those are larger, is
// empty space; shorter runs inside sound stay sound.

#include <cstdint>

class OutputMovie;
class ScanBuffer;

class EmptySpace {
public:
    // movie: where the reference is found; null for none.
    explicit EmptySpace(const OutputMovie* movie);

    // The shortest run of one byte value that is empty space.
    std::int64_t shortestRun() const;
    static constexpr std::int64_t leastShortestRun = 0x100000;

    // The first byte in [from, to) that lies in empty space (the run may
    // begin before `from` or reach past `to`), or `to` when none does.
    std::int64_t firstIn(ScanBuffer& input, std::int64_t from, std::int64_t to) const;
    // Where the empty space that holds `at` ends; `at` when `at` lies in none.
    std::int64_t endOfRunAt(ScanBuffer& input, std::int64_t at) const;
    // Where the run of one byte value that holds `at` ends, and whether it
    // is empty space: one read of the run for both.
    std::int64_t runEndAt(ScanBuffer& input, std::int64_t at, bool& empty) const;

private:
    const OutputMovie* m_movie;
};
