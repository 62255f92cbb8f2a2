#include "analysers/EmptySpace.h"

#include "core/byte_runs.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <algorithm>

namespace {
struct Run {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

std::int64_t inputEnd(const ScanBuffer& input)
{
    return static_cast<std::int64_t>(std::min<std::uint64_t>(input.fileSize(), INT64_MAX));
}

// The run of one value that holds `at`, looked for no further back than
// `back` bytes. The input keeps what is measured (see KnownRuns): a long run
// is read once, however many gaps before it ask where it ends.
Run runAt(ScanBuffer& input, std::int64_t at, std::int64_t back)
{
    std::uint8_t value = 0;
    if (input.read(&value, static_cast<std::uint64_t>(at), 1) != 1) return {at, at};
    const std::int64_t after = bytesOfValue(input, at, value, inputEnd(input) - at, true);
    const std::int64_t before = bytesOfValue(input, at, value, std::min(back, at), false);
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
