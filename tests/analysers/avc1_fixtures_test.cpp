// The H.264 analyser over the broken fixtures (recordings without their
// index): every video sample of the intact recording is found with its
// size, the composition offsets give the recording's presentation order,
// and the audio after the first video sample is found as the recording has it.

#include "analysers/video/AVC1Analyser.h"
#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "scan_driver.h"
#include "support/fixture_path.h"
#include "support/found_samples.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <utility>

namespace {

// Names with a slash are in this folder's data, the others in the shared fixtures.
using testdata::fixture;

// Whether [offset, offset + size) lies in audio of the recording, starting where one of its audio chunks does.
bool withinAudio(const std::vector<Sample>& audio, const Sample& found)
{
    for (std::size_t i = 0; i < audio.size(); ++i) {
        if (audio[i].offset != found.offset) continue;
        std::uint64_t end = audio[i].offset + audio[i].size;
        for (std::size_t k = i + 1; k < audio.size() && audio[k].offset == end; ++k) end += audio[k].size;
        return found.offset + found.size <= end;
    }
    return false;
}

struct FixtureCase {
    const char* name;
    // The shared fixtures have one or two NAL units in a chunk; only option
    // "single" accepts runs that short. The camera-like recording has three
    // per picture and needs no option.
    bool single;
    // The muxer's PCM chunks vary in size, so the gaps are cut to the
    // reference's chunk size and hold part of the recording's audio.
    bool pcm;
};

void PrintTo(const FixtureCase& c, std::ostream* out)
{
    *out << c.name;
}

class Avc1Fixtures : public testing::TestWithParam<FixtureCase> {};

TEST_P(Avc1Fixtures, FindsTheRecordingsSamples)
{
    const std::string name = GetParam().name;
    RefFile ref(fixture(name, "ref"), false);
    ASSERT_TRUE(ref.isOpen());
    ref.analyseChunks();
    auto movie = movieFromReference(ref);
    ASSERT_GT(movie->video.frameDuration, 0);
    ScanInfo info;
    info.settings.maxOffset = 0;
    info.settings.single = GetParam().single;
    AVC1Analyser analyser(movie.get(), info.view());
    ASSERT_TRUE(analyser.isActive());

    ScanBuffer input(fixture(name, "broken"), 0x800000);
    scantest::scan(input, info, {&analyser});

    RefFile recording(fixture(name, "rec"), false);
    recording.collectSamples();
    const std::vector<Sample>& wantedVideo = recording.getVideoSamples();
    expectRecordingsPictures(samplesOfType(movie->samples, true), wantedVideo);

    const std::vector<Sample> foundAudio = samplesOfType(movie->samples, false);
    const std::vector<Sample>& wantedAudio = recording.getAudioSamples();
    if (GetParam().pcm) {
        for (const Sample& sample : foundAudio) EXPECT_TRUE(withinAudio(wantedAudio, sample)) << sample.offset;
        return;
    }
    std::set<std::pair<std::uint64_t, std::uint32_t>> found;
    for (const Sample& sample : foundAudio) found.insert({sample.offset, sample.size});
    std::size_t wanted = 0;
    for (const Sample& sample : wantedAudio) {
        // Sound in front of the first picture is handed over where its frames are found.
        if (sample.offset < wantedVideo.front().offset && found.count({sample.offset, sample.size}) == 0) continue;
        ++wanted;
        EXPECT_EQ(found.count({sample.offset, sample.size}), 1u) << "audio sample at " << sample.offset;
    }
    EXPECT_EQ(found.size(), wanted);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Avc1Fixtures,
    testing::Values(FixtureCase {"analysers/data/camera_aac.mov", false, false},
        FixtureCase {"h264_bframes_aac.mov", true, false}, FixtureCase {"h264_bframes_aac.mp4", true, false},
        FixtureCase {"h264_nobframes_aac.mov", true, false}, FixtureCase {"h264_nobframes_aac.mp4", true, false},
        FixtureCase {"h264_bframes_twos.mov", true, true}, FixtureCase {"h264_nobframes_sowt.mov", true, true},
        FixtureCase {"h264_nobframes_lpcm.mov", true, true}),
    [](const testing::TestParamInfo<FixtureCase>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '.' || c == '/') c = '_';
        return name;
    });

} // namespace
