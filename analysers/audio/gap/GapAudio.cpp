/*
 * Bounds and cuts the stretches of input treated as sound, then passes them to the movie as
 * samples. Two searches, for a byte pattern and for an atom header, share one reader that works in
 * overlapping pieces. The stop rule combines the atom search with the empty space search; the
 * resume rule and the trailing audio length are both built on that stop rule. Results are offsets
 * or byte counts, and a search that finds nothing answers its end bound, so callers can chain them
 * without a separate failure value.
 */
#include "analysers/audio/gap/GapAudio.h"

#include "analysers/audio/gap/RepeatedBytes.h"
#include "analysers/EmptySpace.h"
#include "analysers/ScanSettings.h"
#include "core/atom_names.h"
#include "core/byte_helpers.h"
#include "core/byte_runs.h"
#include "core/four_char_search.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "qt/codec_table.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
// An atom header: 4 size bytes, then the name.
constexpr std::uint32_t kNameAt = 4;
constexpr std::uint32_t kHeaderBytes = 8;

// Where the first atom header in `bytes` begins, or `count` when none lies
// wholly inside.
std::uint32_t firstHeader(const std::uint8_t* bytes, std::uint32_t count)
{
    if (count < kHeaderBytes) return count;
    const std::uint32_t names = count - kNameAt;
    // The search starts 4 bytes in, so the index of a name found equals the offset of its header:
    // a name at bytes 24 to 27 gives 20.
    const std::uint32_t name = firstFourcc(bytes + kNameAt, names, names, atom_names::recordingBounds);
    return name < names ? name : count;
}

// Reads [start, end) piece by piece, each overlapping the one before by
// `overlap` bytes so that nothing `overlap` + 1 bytes long is split unseen,
// and answers where `find` (bytes, count -> index, or count for none) first
// finds something; `end` when nothing is found.
template <class Find>
std::int64_t firstInPieces(ScanBuffer& input, std::int64_t start, std::int64_t end, std::uint32_t overlap, Find find)
{
    constexpr std::int64_t piece = 16384;
    std::uint8_t bytes[piece];
    // Each step moves on by less than a piece: with an overlap of 7 the second piece starts 16377
    // bytes after the first. The overlap must stay below 16384, or `from` would not advance.
    for (std::int64_t from = std::max<std::int64_t>(start, 0); end - from > overlap; from += piece - overlap) {
        const auto want = static_cast<std::uint32_t>(std::min(piece, end - from));
        const std::uint32_t got = input.read(bytes, static_cast<std::uint64_t>(from), want);
        const std::uint32_t at = find(static_cast<const std::uint8_t*>(bytes), got);
        if (at < got) return from + at;
        // A short read ends the search as if nothing was found.
        if (got < want) break;
    }
    return end;
}
}

bool handOverGapAudio(OutputMovie& movie, ScanBuffer& input, std::int64_t start, std::int64_t size)
{
    if (start < 0 || size <= 0) return false;
    if (size > std::numeric_limits<std::int32_t>::max()) {
        VANTREL_LOG(Logger::WARNING, "audio gap too large for one sample at " << start << "  size=" << size);
        return false;
    }
    movie.addAudioSample(input, static_cast<std::uint64_t>(start), static_cast<std::int32_t>(size), 0xFFFFFFFFu);
    return true;
}

void trimRepeatedEnds(ScanBuffer& input, std::int64_t& start, std::int64_t& size, std::int64_t minRun)
{
    if (minRun <= 0 || size < minRun) return;
    const std::int64_t head = oneValueRun(input, start, size, true);
    if (head >= minRun) {
        start += head;
        size -= head;
    }
    // The head run may have used up the gap: 100 equal bytes with a `minRun` of 16 leave size 0,
    // and no tail is looked for.
    if (size < minRun) return;
    const std::int64_t tail = oneValueRun(input, start + size, size, false);
    if (tail >= minRun) size -= tail;
}

std::int64_t scanEnd(const ScanBuffer& input, const ScanSettings& settings)
{
    auto end = static_cast<std::int64_t>(std::min<std::uint64_t>(input.fileSize(), INT64_MAX));
    // The stop offset is itself still scanned, hence the + 1: 999 in a larger file gives 1000. An
    // offset of 0 or less sets no limit.
    if (settings.maxOffset > 0 && settings.maxOffset < end) end = settings.maxOffset + 1;
    return end;
}

std::int64_t trailingAudioEnd(const ScanBuffer& input, const ScanSettings& settings, std::int64_t start,
    std::int64_t cutFrameAt)
{
    const std::int64_t end = scanEnd(input, settings);
    // A frame cut off right behind the last one leaves no audio after it.
    return cutFrameAt >= start && cutFrameAt < end ? cutFrameAt : end;
}

std::int64_t wholeChunkBytes(std::int64_t start, std::int64_t end, std::int64_t chunk)
{
    if (chunk <= 0 || end <= start) return 0;
    return (end - start) / chunk * chunk;
}

std::int64_t pcmGapFrameBytes(const OutputMovie& movie)
{
    const AudioParams& audio = movie.audio;
    // Below 8 bits the division would give a frame of 0 bytes; 16 bits in 2 channels give 4.
    if (!isPcmCodec(audio.codec) || audio.sampleSize < 8 || audio.channels < 1) return 0;
    return static_cast<std::int64_t>(audio.sampleSize / 8) * audio.channels;
}

std::int64_t gapAudioUnit(const OutputMovie& movie, std::int64_t chunk)
{
    const std::int64_t frame = pcmGapFrameBytes(movie);
    return frame > 0 ? frame : chunk;
}

std::int64_t usableStopGap(std::int64_t stopGap, std::int64_t gap)
{
    return stopGap > 0 && stopGap < gap ? stopGap : 0;
}

std::int64_t patternAt(ScanBuffer& input, std::int64_t start, std::int64_t end, const char* pattern,
    std::uint32_t length)
{
    // Without this, `length - 1` would wrap around to a huge overlap.
    if (length == 0) return end;
    return firstInPieces(input, start, end, length - 1, [&](const std::uint8_t* bytes, std::uint32_t got) {
        const void* hit = ::memmem(bytes, got, pattern, length);
        return hit ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - bytes) : got;
    });
}

std::int64_t containerAtomAt(ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    return firstInPieces(input, start, end, kHeaderBytes - 1, firstHeader);
}

std::int64_t trailingAudioBytes(const OutputMovie& movie, ScanBuffer& input, std::int64_t start, std::int64_t end,
    std::int64_t chunk)
{
    const std::int64_t whole = wholeChunkBytes(start, end, chunk);
    // Only the bytes that would be handed over are searched.
    if (whole == 0 || whole > std::numeric_limits<std::int32_t>::max()) return whole;
    // Rounded down again after the stop: with chunks of 4096, a stop 30000 bytes in leaves 28672.
    const std::int64_t written =
        wholeChunkBytes(start, soundStopAt(EmptySpace(&movie), input, start, start + whole), chunk);
    const std::int64_t minRun = repeated_bytes::kEqualLimit * std::max<std::int64_t>(pcmGapFrameBytes(movie), 1);
    const std::int64_t unwritten = written >= minRun ? oneValueRun(input, start + written, written, false) : 0;
    // Taking off the run can leave part of a chunk, which is dropped too: 28672 less a long enough
    // run of 10000 is 18672, cut to 16384.
    return unwritten >= minRun ? wholeChunkBytes(start, start + written - unwritten, chunk) : written;
}

std::int64_t soundStopAt(const EmptySpace& empty, ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    // Empty space is searched only up to the atom, so the earlier of the two wins.
    const std::int64_t atom = containerAtomAt(input, start, end);
    return empty.firstIn(input, start, atom);
}

std::int64_t soundResumesAt(const EmptySpace& empty, ScanBuffer& input, std::int64_t stop, std::int64_t end)
{
    // Holds the answer of the latest stop seen; each later stop overwrites it.
    std::int64_t resumesFrom = end;
    for (std::int64_t at = stop; at < end;) {
        // A run that does not move past `at` means the stop was an atom header, not empty space.
        std::int64_t after = empty.endOfRunAt(input, at);
        bool resumes = after > at;
        if (!resumes) {
            std::uint8_t header[2 * kHeaderBytes] = {};
            if (input.read(header, static_cast<std::uint64_t>(at), sizeof header) < kHeaderBytes) break;
            // The media data of the next recording holds its sound; an index or a file header holds none.
            resumes = std::memcmp(header + kNameAt, atom_names::mediaData, 4) == 0;
            // A size field of 1 means a 64-bit size follows the name, making the header 16 bytes.
            // Only the header is stepped over, so the atom's contents are searched for further
            // stops.
            after = at + (resumes && readBE32(header) == 1 ? 2 * kHeaderBytes : kHeaderBytes);
        }
        // For example, a plain media data header at 1000 sets 1008, an index at 5000 sets it back
        // to `end`, and another media data header at 9000 sets 9008.
        resumesFrom = resumes ? std::min(after, end) : end;
        at = soundStopAt(empty, input, after, end);
    }
    return resumesFrom;
}
