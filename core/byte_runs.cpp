/*
 * Measures runs by reading outward from a position until a byte differs, the limit is met or the
 * file gives no more. bytesOfValue() first asks the runs kept in the ScanBuffer, so a run probed
 * from many positions need not be read again each time; oneValueRun() takes the value from the
 * file itself.
 */
#include "core/byte_runs.h"

#include "core/byte_helpers.h"
#include "core/file_buffer.h"

#include <algorithm>
#include <array>

namespace {
constexpr std::int64_t kPiece = 0x10000;
constexpr std::int64_t kFirstPiece = 64;
}

namespace {

std::int64_t readBytesOfValue(ScanBuffer& input, std::int64_t at, std::uint8_t value, std::int64_t limit,
    bool forwards)
{
    // Backwards, no further than the file's first byte.
    if (!forwards) limit = std::min(limit, at);
    std::array<std::uint8_t, kPiece> bytes;
    std::int64_t run = 0;
    std::int64_t piece = kFirstPiece;
    while (run < limit) {
        const std::int64_t count = std::min(piece, limit - run);
        piece = std::min(2 * piece, kPiece);
        const std::int64_t from = forwards ? at + run : at - run - count;
        const auto got = static_cast<std::int64_t>(
            input.read(bytes.data(), static_cast<std::uint64_t>(from), static_cast<std::uint32_t>(count)));
        // Backwards, a short read counts as no match, because its last byte would not be the one
        // adjoining the run.
        std::int64_t same = 0;
        if (forwards) {
            same = got > 0 && bytes[0] == value ? repeatedBytes(bytes.data(), static_cast<std::uint32_t>(got)) : 0;
        } else if (got == count) {
            while (same < got && bytes[static_cast<std::size_t>(got - 1 - same)] == value) ++same;
        }
        run += same;
        if (same < count) break;
    }
    return run;
}

}  // namespace

std::int64_t bytesOfValue(ScanBuffer& input, std::int64_t at, std::uint8_t value, std::int64_t limit,
    bool forwards)
{
    if (limit <= 0) return 0;
    KnownRuns& known = input.knownRuns();
    const KnownRuns::Run* kept = known.holding(forwards ? at : at - 1, value);
    if (forwards) {
        if (kept) return std::min(kept->end - at, limit);
        // Nothing before `at` has been read, so the run is kept with startExact false; one cut off
        // by the limit is not kept, as its end is unknown.
        const std::int64_t run = readBytesOfValue(input, at, value, limit, true);
        // Short of the limit or at the end of the file, the run ends there.
        if (run < limit || static_cast<std::uint64_t>(at + run) >= input.fileSize())
            known.keep({at, at + run, value, false});
        return run;
    }
    // A kept run that begins at `at` is extended back.
    if (!kept) kept = known.holding(at, value);
    if (!kept) return readBytesOfValue(input, at, value, limit, false);
    const std::int64_t inside = at - kept->start;
    // Take a kept run from 100 to 200 with an inexact start, at = 150 and limit = 80: inside is
    // 50, so up to 30 bytes before 100 are read. If 10 match, the start becomes 90 and exact, and
    // the result is 60.
    if (inside >= limit || kept->startExact) return std::min(inside, limit);
    KnownRuns::Run run = *kept;
    const std::int64_t before = readBytesOfValue(input, run.start, value, limit - inside, false);
    run.start -= before;
    run.startExact = before < limit - inside || run.start == 0;
    known.keep(run);
    return inside + before;
}

std::int64_t oneValueRun(ScanBuffer& input, std::int64_t from, std::int64_t limit, bool forwards)
{
    std::uint8_t value = 0;
    // Backwards, the run's last byte is the one before `from`; at the file's start there is none,
    // and the result is 0.
    const std::int64_t first = forwards ? from : from - 1;
    if (limit <= 0 || first < 0 || input.read(&value, static_cast<std::uint64_t>(first), 1) != 1) return 0;
    return bytesOfValue(input, from, value, limit, forwards);
}
