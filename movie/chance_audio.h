#pragma once
// Compressed audio frames found with no picture beside them: a decoder
// accepts a short frame in random bytes now and then, so a few scattered
// frames are no recording. In a real one frames end where the next begins,
// in long rows or, between pictures nobody found, in short ones.

#include "movie/Sample.h"

#include <cstddef>
#include <vector>

// Frames that start where another found frame ends: chance all but never
// makes one (a frame of random bytes passes the decoder about once in a few
// thousand tries, and then must end exactly where another passes).
constexpr std::size_t followingFramesOfARecording = 8;

// Whether `samples` hold audio alone, fewer than followingFramesOfARecording
// of them starting where the one before ends.
bool onlyScatteredAudio(const std::vector<Sample>& samples);
