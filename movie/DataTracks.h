#pragma once
// The data tracks of a reference (neither pictures nor sound: timed text,
// timecode, sensor records, per-picture metadata), as a repair keeps them:
// each with its sample entry, handler and timing, and what its samples share
// so that they are told apart from the sound and pictures beside them.

#include "movie/DataSampleRule.h"
#include "qt/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where a data track's chunks lie in the reference, beside the pictures and sound.
enum class DataPlace {
    AfterPictures,   // right after a chunk of pictures (or another data chunk after one)
    BeforePictures,  // right before a chunk of pictures: the last of a gap
    Between,         // among the sound
};

struct DataTrackFacts {
    std::uint32_t referenceTrack = 0;  // index among the reference's tracks
    const QTTrack* track = nullptr;    // its sample entry, handler and time scale
    std::uint32_t sampleDuration = 0;  // the reference's most usual duration, media units
    std::uint64_t samples = 0;         // the reference's samples of the track, and their bytes
    std::uint64_t bytes = 0;
    DataPlace place = DataPlace::Between;
    // How its samples are told; none when they cannot be told apart.
    std::optional<DataSampleRule> rule;
    // A track of one sample for the whole recording (timecode): the
    // reference's sample, which the repair keeps.
    std::vector<std::uint8_t> onlySample;

    // "track 3 'rtmd' (handler 'meta')", as the log names it.
    std::string name() const;
};
