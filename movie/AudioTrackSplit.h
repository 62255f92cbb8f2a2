#pragma once
// Audio found between two pictures belongs to every audio track of the
// movie: the reference shows in which order and in which proportion the
// tracks lay their chunks out after a picture.

#include <cstdint>
#include <span>
#include <vector>

// One chunk of an audio group: the audio track it belongs to and its bytes.
struct AudioChunkShare {
    std::int32_t track = 0;
    std::int64_t bytes = 0;
    bool operator==(const AudioChunkShare&) const = default;
};

// The pieces of a run of `total` contiguous audio bytes, in file order, each
// for one track. A run of whole groups repeats the group; any other run is
// shared in the group's proportions, in whole frames of `frameBytes`, the
// last track taking what is left. A group of fewer than two chunks gives the
// whole run to its track (track 0 without one).
std::vector<AudioChunkShare> splitAudioRun(std::span<const AudioChunkShare> group, std::int64_t total,
    std::uint32_t frameBytes);
