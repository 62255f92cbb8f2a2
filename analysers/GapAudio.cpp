/*
 * Measures the audio in a gap, trimmed to whole chunks or bounded by the scan's end or a cut
 * frame, and adds it to the movie as one sample.
 */
#include "analysers/GapAudio.h"

#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"

#include <algorithm>
#include <limits>

bool handOverGapAudio(OutputMovie& movie, ScanBuffer& input, std::int64_t start, std::int64_t size)
{
    if (start < 0 || size <= 0) return false;
    // The sample size is passed on as 32 bits, so a larger gap is refused rather than truncated.
    if (size > std::numeric_limits<std::int32_t>::max()) {
        VANTREL_LOG(Logger::WARNING, "audio gap too large for one sample at " << start << "  size=" << size);
        return false;
    }
    movie.addAudioSample(input, static_cast<std::uint64_t>(start), static_cast<std::int32_t>(size), 0xFFFFFFFFu);
    return true;
}

std::int64_t scanEnd(const ScanBuffer& input, const ScanInfo& info)
{
    auto end = static_cast<std::int64_t>(std::min<std::uint64_t>(input.fileSize(), INT64_MAX));
    // maxOffset is the last position included, hence the + 1; 0 sets no limit.
    if (info.maxOffset > 0 && info.maxOffset < end) end = info.maxOffset + 1;
    return end;
}

std::int64_t trailingAudioEnd(const ScanBuffer& input, const ScanInfo& info, std::int64_t start,
    std::int64_t cutFrameAt)
{
    const std::int64_t end = scanEnd(input, info);
    return cutFrameAt > start && cutFrameAt < end ? cutFrameAt : end;
}

std::int64_t wholeChunkBytes(std::int64_t start, std::int64_t end, std::int64_t chunk)
{
    if (chunk <= 0 || end <= start) return 0;
    // Integer division drops the partial chunk: 1000 bytes in chunks of 300 give 900.
    return (end - start) / chunk * chunk;
}
