#pragma once
// Pictures a player shows at one time are shown once: a clip's pictures
// must each have a presentation time of their own (decoding time, one
// frame a picture, plus the composition offset).

#include "movie/Sample.h"

#include <cstdint>
#include <vector>

// When video samples of `samples` would share a presentation time (order
// counts of damaged or lost pictures), gives every picture the place its
// time has among them, one frame apart, so the order stays and no time is
// shared. The number of pictures that shared a time; 0 when none did and
// nothing changed.
std::size_t spreadSharedTimes(std::vector<Sample>& samples, std::int64_t frameDuration);
