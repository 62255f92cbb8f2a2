#pragma once
// What an analyser test needs around a scan: an output movie set up from a
// reference as the scan job sets it up, and the check that the pictures found
// are the recording's own.

#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "movie/Sample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

// The merged parameters of a scan with this reference and no options.
inline std::unique_ptr<OutputMovie> movieFromReference(RefFile& ref)
{
    auto movie = std::make_unique<OutputMovie>();
    movie->refFile = &ref;
    movie->audio.complete(ref.audio);
    movie->video.complete(ref.video);
    return movie;
}

inline std::vector<Sample> samplesOfType(const std::vector<Sample>& samples, bool video)
{
    std::vector<Sample> selected;
    for (const Sample& sample : samples)
        if ((sample.type == 1) == video) selected.push_back(sample);
    return selected;
}

// Every picture where the recording stores it, in the same presentation
// order: composition offsets that differ by one constant.
inline void expectRecordingsPictures(const std::vector<Sample>& foundVideo, const std::vector<Sample>& wantedVideo)
{
    ASSERT_EQ(foundVideo.size(), wantedVideo.size());
    const auto shift =
        static_cast<std::int32_t>(wantedVideo[0].compofs) - static_cast<std::int32_t>(foundVideo[0].compofs);
    for (std::size_t i = 0; i < wantedVideo.size(); ++i) {
        EXPECT_EQ(foundVideo[i].offset, wantedVideo[i].offset) << "video sample " << i;
        EXPECT_EQ(foundVideo[i].size, wantedVideo[i].size) << "video sample " << i;
        EXPECT_EQ(static_cast<std::int32_t>(wantedVideo[i].compofs) - static_cast<std::int32_t>(foundVideo[i].compofs),
            shift)
            << "video sample " << i;
    }
}
