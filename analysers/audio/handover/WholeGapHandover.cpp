#include "analysers/audio/handover/WholeGapHandover.h"

#include "core/file_buffer.h"

#include "analysers/audio/gap/GapAudio.h"

WholeGapHandover::WholeGapHandover(OutputMovie& movie)
    : m_movie(movie)
    , m_empty(&movie)
{
}

void WholeGapHandover::tookVideo(const ScanBuffer& input, std::int64_t position)
{
    (void)input;
    (void)position;
}

GapHandedOver WholeGapHandover::handOverGap(ScanBuffer& input, std::int64_t start, std::int64_t frame)
{
    return {handOverTrailing(input, start, frame)};
}

std::int64_t WholeGapHandover::handOverTrailing(ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    // Sound stops at an index, a file header or empty space; after them the
    // next recording's media data may hold sound again.
    // Bytes that run out are no stop: the gap is judged whole, as cut to 32
    // bits it could pass for a short sample.
    std::int64_t stop = soundStopAt(m_empty, input, start, end);
    if (stop >= static_cast<std::int64_t>(input.fileSize())) stop = end;
    if (stop == end) return handOverGapAudio(m_movie, input, start, end - start) ? end : start;
    const bool before = handOverGapAudio(m_movie, input, start, stop - start);
    const std::int64_t resumes = soundResumesAt(m_empty, input, stop, end);
    if (resumes < end && handOverGapAudio(m_movie, input, resumes, end - resumes)) return end;
    return before ? stop : start;
}
