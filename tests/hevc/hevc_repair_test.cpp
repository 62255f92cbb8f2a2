// The H.265 analyser over recordings whose index is gone: every picture is
// found as the recording stores it, with the units in front of it and behind
// its slices, and the audio between pictures (the repaired movies are rows of tests/repairs).

#include "analysers/video/HEVCAnalyser.h"
#include "analysers/scan_driver.h"
#include "analysers/ScanInfo.h"
#include "support/file_bytes.h"
#include "core/file_buffer.h"
#include "hevc_fixtures.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "support/found_samples.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace hevctest;

namespace {

const char* const kFixtures[] = {"hevc_nobframes_aac.mov", "hevc_pyramid_twos.mov", "hevc_opengop_aac.mp4",
    "hevc_slices_sowt.mov", "hevc_sei_aac.mov", "hevc_repeat_aac.mp4", "hevc_10bit_sowt.mov",
    "hevc_longgop_aac.mov", "hevc_suffix_units_aac.mp4"};

std::string bytesOf(const std::string& path, const std::vector<Sample>& samples)
{
    const std::string all = readFile<std::string>(path);
    std::string bytes;
    for (const Sample& sample : samples) bytes += all.substr(sample.offset, sample.size);
    return bytes;
}

class HevcFixtures : public testing::TestWithParam<const char*> {};

TEST_P(HevcFixtures, FindsEveryPictureAndTheAudioBetween)
{
    const std::string name = "hevc/data/" + std::string(GetParam());
    const FoundSamples found = scanBroken(name);
    EXPECT_EQ(found.hevcLayout, 1u);

    RefFile recording(testdata::fixture(name, "rec"), false);
    recording.collectSamples();
    const std::vector<Sample>& wantedVideo = recording.getVideoSamples();
    expectRecordingsPictures(samplesOfType(found.samples, true), wantedVideo);

    // The recording's audio from its first picture on, byte for byte and in order.
    std::vector<Sample> wantedAudio;
    for (const Sample& sample : recording.getAudioSamples())
        if (sample.offset > wantedVideo.front().offset) wantedAudio.push_back(sample);
    const std::string audio = bytesOf(testdata::fixture(name, "broken"), samplesOfType(found.samples, false));
    const std::string wanted = bytesOf(testdata::fixture(name, "rec"), wantedAudio);
    ASSERT_FALSE(wanted.empty());
    EXPECT_NE(audio.find(wanted), std::string::npos) << "audio found: " << audio.size() << " of " << wanted.size();
}

std::vector<Sample> samplesOfKind(const std::vector<Sample>& samples, std::uint32_t type)
{
    std::vector<Sample> kept;
    for (const Sample& sample : samples)
        if (sample.type == type) kept.push_back(sample);
    return kept;
}

// A phone writes a small metadata box (8 bytes, mostly zeros) right after a
// picture, which no rule tells from sound: the AAC frames behind it, up to
// the next picture, are still the gap's sound, each one a frame.
TEST(HevcGapLead, TheFramesBehindADataSampleThatOpensAGapAreFound)
{
    const std::string name = "hevc/data/hevc_nobframes_aac.mov";
    RefFile recording(testdata::fixture(name, "rec"), false);
    recording.collectSamples();
    const std::vector<Sample>& video = recording.getVideoSamples();
    const std::vector<Sample>& wanted = recording.getAudioSamples();
    ASSERT_GT(wanted.size(), 4u);

    // The box goes in front of the sound of a gap halfway through.
    const auto gapStart = std::find_if(wanted.begin() + static_cast<std::ptrdiff_t>(wanted.size() / 2), wanted.end(),
        [&](const Sample& a) {
            return std::any_of(video.begin(), video.end(), [&](const Sample& v) { return v.offset + v.size == a.offset; });
        });
    ASSERT_NE(gapStart, wanted.end());
    const std::uint64_t at = gapStart->offset;
    std::vector<std::uint8_t> bytes = readFile(testdata::fixture(name, "broken"));
    const std::uint8_t box[] = {0, 0, 0, 8, 0, 0, 0, 0};
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), std::begin(box), std::end(box));
    ScratchDirectory scratch;
    const std::string broken = scratch.write("lead.broken.mov", bytes);

    const FoundSamples found = scanBroken(name, broken);
    const std::vector<Sample> audio = samplesOfKind(found.samples, Sample::Audio);
    expectSameSamples(bytesOfEach(broken, audio), bytesOfEach(testdata::fixture(name, "rec"), wanted), "AAC frame");
    EXPECT_EQ(samplesOfType(found.samples, true).size(), video.size());
}

INSTANTIATE_TEST_SUITE_P(Recordings, HevcFixtures, testing::ValuesIn(kFixtures),
    [](const testing::TestParamInfo<const char*>& info) {
        std::string name = info.param;
        for (char& c : name)
            if (c == '.') c = '_';
        return name;
    });

} // namespace
