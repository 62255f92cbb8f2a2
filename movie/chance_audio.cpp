#include "movie/chance_audio.h"

#include <algorithm>

bool onlyScatteredAudio(const std::vector<Sample>& samples)
{
    std::size_t row = 0;
    std::size_t longest = 0;
    const Sample* previous = nullptr;
    for (const Sample& sample : samples) {
        if (!sample.isAudio()) return false;
        const bool follows = previous && previous->offset + previous->size == sample.offset;
        row = follows ? row + 1 : 1;
        longest = std::max(longest, row);
        previous = &sample;
    }
    return !samples.empty() && longest < framesInARowOfARecording;
}
