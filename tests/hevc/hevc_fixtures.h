#pragma once
// The H.265 recordings of this folder's data, what the analyser finds in
// them, and what ffmpeg makes of a movie.

#include "analysers/video/HEVCAnalyser.h"
#include "analysers/ScanInfo.h"
#include "analysers/scan_driver.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "movie/Sample.h"
#include "support/decoder_check.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/found_samples.h"
#include "support/recording_packets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hevctest {

struct FoundSamples {
    std::vector<Sample> samples;
    std::uint32_t hevcLayout = 0;
};

// What the H.265 analyser alone finds in `broken` with the reference of
// fixture NAME ("hevc/data/hevc_aac.mov"), scanned as the scan job scans.
inline FoundSamples scanBroken(const std::string& name, const std::string& broken)
{
    RefFile ref(testdata::fixture(name, "ref"), false);
    ref.analyseChunks();
    auto movie = movieFromReference(ref);
    ScanInfo info;
    info.settings.maxOffset = 0;
    HEVCAnalyser analyser(movie.get(), info.view());
    ScanBuffer input(broken, 0x800000);
    scantest::scan(input, info, {&analyser});
    return {movie->samples, movie->hevcLayout};
}

// The same in the fixture's own broken file.
inline FoundSamples scanBroken(const std::string& name)
{
    return scanBroken(name, testdata::fixture(name, "broken"));
}

// The bytes of each sample of the movie file at path, in order.
inline std::vector<std::string> bytesOfEach(const std::string& path, const std::vector<Sample>& samples)
{
    const std::string all = readFile<std::string>(path);
    std::vector<std::string> bytes;
    for (const Sample& sample : samples) bytes.push_back(all.substr(sample.offset, sample.size));
    return bytes;
}

// Compared one by one: a failure names the sample, not megabytes of bytes.
inline void expectSameSamples(const std::vector<std::string>& found, const std::vector<std::string>& wanted,
                              const char* what)
{
    ASSERT_EQ(found.size(), wanted.size()) << what;
    for (std::size_t i = 0; i < wanted.size(); ++i) EXPECT_TRUE(found[i] == wanted[i]) << what << " " << i;
}

// The checksum of every decoded video frame, in presentation order.
inline std::vector<std::string> frameHashes(const std::string& movie)
{
    return decodedFrameHashes(movie);
}

} // namespace hevctest

