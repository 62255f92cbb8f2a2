#pragma once
// What the frame-based video analysers learn from the audio samples other
// analysers already handed over: a picture never extends over them.

#include "movie/Sample.h"

#include <cstdint>
#include <vector>

class OutputMovie;

// The audio samples handed over since the last sample that starts before
// `from` (samples are collected in file order), in file order.
std::vector<Sample> audioSince(const std::vector<Sample>& samples, std::uint64_t from);

// The start of the first of `audio` that begins in (start, end); end when none does.
std::uint64_t endBeforeAudio(const std::vector<Sample>& audio, std::uint64_t start, std::uint64_t end);

// Whether offset lies inside one of `audio`.
bool insideAudio(const std::vector<Sample>& audio, std::uint64_t offset);

// Whether offset lies inside a sample any analyser already handed over to
// the movie: no sample may start there, so no run is taken there (the last
// few frames of a PCM chunk excepted: see OutputMovie::claimsFirmly).
bool insideFoundSample(const OutputMovie& movie, std::int64_t offset);
