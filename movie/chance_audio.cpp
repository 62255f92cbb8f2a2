/*
 * Counts frames that start exactly where their neighbour in the list ends; a single sample that is
 * not audio settles the answer as no.
 */
#include "movie/chance_audio.h"

bool onlyScatteredAudio(const std::vector<Sample>& samples)
{
    std::size_t following = 0;
    const Sample* previous = nullptr;
    for (const Sample& sample : samples) {
        if (!sample.isAudio()) return false;
        if (previous && previous->offset + previous->size == sample.offset) ++following;
        previous = &sample;
    }
    return !samples.empty() && following < followingFramesOfARecording;
}
