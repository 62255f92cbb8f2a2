/*
 * Offers a whole gap to the movie as audio in one piece, without looking for frames itself. The
 * position returned is the gap's end when it was taken, else its start.
 */
#include "analysers/audio/WholeGapHandover.h"

#include "analysers/audio/GapAudio.h"

WholeGapHandover::WholeGapHandover(OutputMovie& movie)
    : m_movie(movie)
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
    return handOverGapAudio(m_movie, input, start, end - start) ? end : start;
}
