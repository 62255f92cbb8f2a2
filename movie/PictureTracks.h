#pragma once
// The reference's picture tracks after the first (a still, a depth map): a
// repair keeps each as its own track, with the reference's sample entry,
// handler and timing, and never as pictures of the first.

#include "qt/records.h"

#include <cstdint>
#include <string>
#include <vector>

struct PictureTrackFacts {
    std::uint32_t referenceTrack = 0;  // index among the reference's tracks
    const QTTrack* track = nullptr;    // its sample entry (code, size, parameter sets), handler and time scale
    std::uint32_t sampleDuration = 0;  // the reference's most usual duration, media units
    std::uint64_t bytes = 0;           // the reference's bytes of the track

    // "picture track 2 'hvc1' (2048x1536)", as the log names it.
    std::string name() const;
};

// Every picture track of the movie but its first (the movie's video track),
// in track order; empty for a movie not open.
std::vector<PictureTrackFacts> otherPictureTracks(const QTFile* file);
