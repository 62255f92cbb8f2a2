// The rule of a data track whose every sample stands before a sample of
// another track and tells its size and track (an action camera's 16-byte
// descriptors): what is learnt from the reference, what is refused (too few
// descriptors, a size field that does not hold, mixed sizes, one track only,
// a track byte that tells two tracks), and what a descriptor tells at a
// position of a recording.

#include "movie/SampleDescriptorRule.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Learnt = SampleDescriptorRule::Learnt;

constexpr std::uint32_t kPictures = 0, kSound = 1, kSensor = 3;
// What the cases write for a descriptor of a track the reference does not name.
constexpr std::uint32_t kUnnamed = 99;
constexpr std::uint8_t kPictureKind = 0x00, kSoundKind = 0x04, kSensorKind = 0x06;

std::vector<std::uint8_t> descriptor(std::uint8_t kind, std::uint32_t size, char second = 'P')
{
    return {'G', static_cast<std::uint8_t>(second), kind, 0, static_cast<std::uint8_t>(size >> 24),
        static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size),
        0, 0, 0x0b, 0xbb};
}

Learnt learnt(std::uint8_t kind, std::uint32_t track, std::uint32_t size)
{
    Learnt sample;
    sample.size = 16;
    const std::vector<std::uint8_t> head = descriptor(kind, size);
    std::copy(head.begin(), head.end(), sample.head.begin());
    sample.followed = true;
    sample.nextTrack = track;
    sample.nextSize = size;
    return sample;
}

// A picture, two sound frames, now and then a sensor record: a descriptor before each.
std::vector<Learnt> cameraDescriptors()
{
    std::vector<Learnt> samples;
    for (std::uint32_t i = 0; i < 12; ++i) {
        samples.push_back(learnt(kPictureKind, kPictures, 5000 + 10 * i));
        samples.push_back(learnt(kSoundKind, kSound, 505 - i));
        samples.push_back(learnt(kSoundKind, kSound, 505));
        if (i % 4 == 0) samples.push_back(learnt(kSensorKind, kSensor, 4560 + i));
    }
    return samples;
}

struct LearnCase {
    const char* name;
    std::function<void(std::vector<Learnt>&)> change;
    bool learnt;
};

const LearnCase kLearnCases[] = {
    {"as_a_camera_writes", [](std::vector<Learnt>&) {}, true},
    // The file's header sample stands first, of another size, telling nothing.
    {"with_a_header_sample", [](std::vector<Learnt>& s) {
         Learnt header;
         header.size = 576;
         s.insert(s.begin(), header);
     }, true},
    {"too_few_descriptors", [](std::vector<Learnt>& s) { s.resize(7); }, false},
    // A short reference: two header samples in ten are still the file's opening.
    {"two_header_samples_in_ten", [](std::vector<Learnt>& s) {
         s.resize(8);
         for (std::uint32_t size : {152u, 576u}) {
             Learnt header;
             header.size = size;
             s.insert(s.begin(), header);
         }
     }, true},
    {"a_size_that_does_not_hold", [](std::vector<Learnt>& s) { s[5].nextSize += 1; }, false},
    {"sizes_mixed", [](std::vector<Learnt>& s) {
         for (std::size_t i = 0; i < s.size(); i += 3) s[i].size = 20;
     }, false},
    {"one_track_only", [](std::vector<Learnt>& s) {
         for (Learnt& sample : s) sample = learnt(kSoundKind, kSound, sample.nextSize);
     }, false},
    {"a_kind_byte_telling_two_tracks", [](std::vector<Learnt>& s) { s[1].nextTrack = kSensor; }, false},
};

class SampleDescriptorRuleLearn : public testing::TestWithParam<LearnCase> {};

TEST_P(SampleDescriptorRuleLearn, LearnsOnlyWhatEveryDescriptorTells)
{
    std::vector<Learnt> samples = cameraDescriptors();
    GetParam().change(samples);
    const std::optional<SampleDescriptorRule> rule = SampleDescriptorRule::learn(samples);
    ASSERT_EQ(rule.has_value(), GetParam().learnt);
    if (rule) {
        EXPECT_EQ(rule->size(), 16u);
    }
}

INSTANTIATE_TEST_SUITE_P(References, SampleDescriptorRuleLearn, testing::ValuesIn(kLearnCases),
    [](const testing::TestParamInfo<LearnCase>& info) { return std::string(info.param.name); });

struct DescribedCase {
    const char* name;
    std::vector<std::uint8_t> head;
    std::optional<std::uint32_t> track;  // none: no descriptor there
    std::uint32_t size;
};

const DescribedCase kDescribedCases[] = {
    {"picture", descriptor(kPictureKind, 9000), kPictures, 9000},
    {"sound_frame", descriptor(kSoundKind, 480), kSound, 480},
    {"sensor_record", descriptor(kSensorKind, 5000), kSensor, 5000},
    // A track the reference's descriptors do not name (its timecode's, say):
    // the sample's size within twice the largest of any track.
    {"unknown_track_byte", descriptor(0x05, 480), kUnnamed, 480},
    {"unknown_track_byte_too_large", descriptor(0x05, 11000), std::nullopt, 0},
    {"other_signature", descriptor(kSoundKind, 480, 'Q'), std::nullopt, 0},
    // Twice the largest frame of the reference, and more.
    {"sound_frame_too_large", descriptor(kSoundKind, 1011), std::nullopt, 0},
    {"nothing_told", descriptor(kSoundKind, 0), std::nullopt, 0},
    {"cut_short", {'G', 'P', kSoundKind, 0, 0, 0}, std::nullopt, 0},
};

class SampleDescriptorRuleDescribed : public testing::TestWithParam<DescribedCase> {};

TEST_P(SampleDescriptorRuleDescribed, TellsTheSampleAfterADescriptor)
{
    const std::optional<SampleDescriptorRule> rule = SampleDescriptorRule::learn(cameraDescriptors());
    ASSERT_TRUE(rule.has_value());
    const DescribedCase& c = GetParam();
    const std::optional<SampleDescriptorRule::Described> described = rule->describedAt(c.head);
    ASSERT_EQ(described.has_value(), c.track.has_value());
    if (!described) return;
    EXPECT_EQ(described->track.value_or(kUnnamed), *c.track);
    EXPECT_EQ(described->size, c.size);
}

INSTANTIATE_TEST_SUITE_P(Heads, SampleDescriptorRuleDescribed, testing::ValuesIn(kDescribedCases),
    [](const testing::TestParamInfo<DescribedCase>& info) { return std::string(info.param.name); });

}  // namespace
