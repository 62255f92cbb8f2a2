#include "analysers/EmptySpace.h"

#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <algorithm>
#include <array>

namespace {
constexpr std::int64_t kPiece = 0x10000;
constexpr std::int64_t kFirstPiece = 64;

struct Run {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

std::int64_t inputEnd(const ScanBuffer& input)
{
    return static_cast<std::int64_t>(std::min<std::uint64_t>(input.fileSize(), INT64_MAX));
}

// How many bytes equal `value` from `at` on (forwards) or before `at`
// (backwards), up to `limit` bytes.
std::int64_t sameBytes(ScanBuffer& input, std::int64_t at, std::uint8_t value, std::int64_t limit, bool forwards)
{
    std::array<std::uint8_t, kPiece> bytes;
    std::int64_t run = 0;
    // Most runs end within a few bytes: the pieces grow from a small one.
    std::int64_t piece = kFirstPiece;
    while (run < limit) {
        const std::int64_t count = std::min(piece, limit - run);
        piece = std::min(2 * piece, kPiece);
        const std::int64_t from = forwards ? at + run : at - run - count;
        const auto got = static_cast<std::int64_t>(
            input.read(bytes.data(), static_cast<std::uint64_t>(from), static_cast<std::uint32_t>(count)));
        std::int64_t same = 0;
        if (forwards) {
            same = got > 0 && bytes[0] == value ? repeatedBytes(bytes.data(), static_cast<std::uint32_t>(got)) : 0;
        } else {
            while (same < got && bytes[static_cast<std::size_t>(got - 1 - same)] == value) ++same;
        }
        run += same;
        if (same < count) break;
    }
    return run;
}

// The run of one value that holds `at`, looked for no further back than `back` bytes.
Run runAt(ScanBuffer& input, std::int64_t at, std::int64_t back)
{
    std::uint8_t value = 0;
    if (input.read(&value, static_cast<std::uint64_t>(at), 1) != 1) return {at, at};
    const std::int64_t before = sameBytes(input, at, value, std::min(back, at), false);
    const std::int64_t after = sameBytes(input, at, value, inputEnd(input) - at, true);
    return {at - before, at + after};
}
}

EmptySpace::EmptySpace(const OutputMovie* movie)
    : m_movie(movie)
{
}

std::int64_t EmptySpace::shortestRun() const
{
    const std::int64_t group = m_movie && m_movie->refFile ? m_movie->refFile->getAudioChunksSizeAll() : 0;
    return std::max(leastShortestRun, 2 * group);
}

std::int64_t EmptySpace::firstIn(ScanBuffer& input, std::int64_t from, std::int64_t to) const
{
    from = std::max<std::int64_t>(from, 0);
    to = std::min(to, inputEnd(input));
    if (from >= to) return to;
    // Every run of `shortest` bytes holds a multiple of half of it: only
    // those positions are looked at, and the runs around them.
    const std::int64_t shortest = shortestRun();
    const std::int64_t step = shortest / 2;
    for (std::int64_t at = from / step * step; at < to + step && at < inputEnd(input);) {
        const Run run = runAt(input, at, step);
        if (run.end - run.start >= shortest && run.end > from && run.start < to) return std::max(run.start, from);
        at = std::max(at + step, run.end / step * step);
    }
    return to;
}

std::int64_t EmptySpace::endOfRunAt(ScanBuffer& input, std::int64_t at) const
{
    bool empty = false;
    const std::int64_t end = runEndAt(input, at, empty);
    return empty ? end : at;
}

std::int64_t EmptySpace::runEndAt(ScanBuffer& input, std::int64_t at, bool& empty) const
{
    empty = false;
    if (at < 0 || at >= inputEnd(input)) return at;
    const std::int64_t shortest = shortestRun();
    const Run run = runAt(input, at, shortest);
    empty = run.end - run.start >= shortest;
    return run.end;
}
