#pragma once
// Compressed audio frames found with no picture beside them: a decoder
// accepts a short frame in random bytes now and then, so a few scattered
// frames are no recording. A real one holds frames one after another.

#include "movie/Sample.h"

#include <cstddef>
#include <vector>

// Frames in a row that chance does not make (a frame of random bytes passes
// the decoder about once in a few thousand tries).
constexpr std::size_t framesInARowOfARecording = 8;

// Whether `samples` hold audio alone, none of it in a row of
// framesInARowOfARecording frames that follow one another in the input.
bool onlyScatteredAudio(const std::vector<Sample>& samples);
