/*
 * Cuts the collected samples down to their latest audio, which the range checks then scan in full.
 */
#include "analysers/audio/gap/AudioHandedOver.h"

#include "movie/OutputMovie.h"

#include <algorithm>

std::vector<Sample> audioSince(const std::vector<Sample>& samples, std::uint64_t from)
{
    // Searching back from the end visits only the tail.
    auto first = samples.end();
    while (first != samples.begin() && std::prev(first)->offset >= from) --first;
    std::vector<Sample> audio;
    std::copy_if(first, samples.end(), std::back_inserter(audio), [](const Sample& s) { return s.isAudio(); });
    return audio;
}

std::uint64_t endBeforeAudio(const std::vector<Sample>& audio, std::uint64_t start, std::uint64_t end)
{
    // Lowering end at each hit makes order irrelevant: audio at 700, then 300, within (100, 900)
    // gives 300.
    for (const Sample& sample : audio)
        if (sample.offset > start && sample.offset < end) end = sample.offset;
    return end;
}

bool insideAudio(const std::vector<Sample>& audio, std::uint64_t offset)
{
    // The first test keeps the unsigned subtraction from wrapping.
    return std::any_of(audio.begin(), audio.end(),
        [&](const Sample& s) { return offset >= s.offset && offset - s.offset < s.size; });
}

bool insideFoundSample(const OutputMovie& movie, std::int64_t offset)
{
    // A negative offset would turn into a huge unsigned one.
    return offset >= 0 && movie.claimsFirmly(static_cast<std::uint64_t>(offset));
}
