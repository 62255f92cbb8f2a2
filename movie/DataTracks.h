#pragma once
// The data tracks of a reference (neither pictures nor sound: timed text,
// timecode, sensor records, per-picture metadata), as a repair keeps them:
// each with its sample entry, handler and timing, and what its samples share
// so that they are told apart from the sound and pictures beside them.

#include "movie/DataSampleRule.h"
#include "movie/SampleDescriptorRule.h"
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

// A sample the reference lays before its first picture, in the run of data
// samples that ends right at that picture: where it starts before the
// picture, its size and its first bytes.
struct LeadingDataSample {
    std::uint32_t before = 0;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> head;
};

struct DataTrackFacts {
    std::uint32_t referenceTrack = 0;  // index among the reference's tracks
    const QTTrack* track = nullptr;    // its sample entry, handler and time scale
    std::uint32_t timescale = 0;       // its time scale and most usual duration, mended
    std::uint32_t sampleDuration = 0;  // where they do not fit the reference's pictures
    std::uint64_t samples = 0;         // the reference's samples of the track, and their bytes
    std::uint64_t bytes = 0;
    std::uint32_t largestChunk = 0;    // the most samples a chunk of it holds
    DataPlace place = DataPlace::Between;
    // Each of its chunks lies right after another data track's chunk.
    bool followsData = false;
    // Why the track is not looked for at all; empty when it is.
    std::string leftOut;
    // How its samples are told; none when they cannot be told apart.
    std::optional<DataSampleRule> rule;
    // A track whose every sample tells the sample after it.
    std::optional<SampleDescriptorRule> descriptor;
    // Its samples before the first picture, which a clip of the recording
    // holds as the reference does (a file header, the first picture's descriptor).
    std::vector<LeadingDataSample> leading;
    // A track of one sample for the whole recording (timecode): the
    // reference's sample, which the repair keeps.
    std::vector<std::uint8_t> onlySample;

    // Whether its samples are looked for in the recording.
    bool lookedFor() const { return rule.has_value() || descriptor.has_value(); }
    // "track 3 'rtmd' (handler 'meta')", as the log names it.
    std::string name() const;
};
