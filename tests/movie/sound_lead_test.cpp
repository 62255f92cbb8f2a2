// How far a reference's sound runs ahead of its pictures, read from its chunk
// layout: the most sound the cap lets a cut recording keep past its last
// picture (SoundSpan). Known layouts give their lead; lying tables never give
// more sound than the track holds.

#include "core/temp_directory.h"
#include "crafted_movie.h"
#include "movie/RefFile.h"
#include "movie/SoundSpan.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

double leadOf(const RefFile& ref)
{
    std::vector<const QTTrack*> sounds;
    for (std::int32_t i = 0; ref.getAudioTrack(i) != nullptr; ++i) sounds.push_back(ref.getAudioTrack(i));
    return SoundSpan::leadOf(ref.getVideoTrack(), sounds);
}

struct LeadCase {
    const char* name;
    const char* reference;
    double lowest;
    double highest;
};

void PrintTo(const LeadCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReferenceSoundLead : public testing::TestWithParam<LeadCase> {};

TEST_P(ReferenceSoundLead, IsWhatItsLayoutWrites)
{
    const LeadCase& c = GetParam();
    RefFile ref(testdata::fixture(c.reference), false);
    ASSERT_TRUE(ref.isOpen());
    const double lead = leadOf(ref);
    EXPECT_GE(lead, c.lowest);
    EXPECT_LE(lead, c.highest);
}

const LeadCase kLeads[] = {
    // Half-second chunks, the sound of each span before its pictures.
    {"sound_first_camera", "soundedges/data/sowt_camera.ref.mov", 0.45, 0.55},
    // ffmpeg's interleave with the sound half a second ahead.
    {"preloaded_interleave", "soundedges/data/aac_preload.ref.mov", 0.45, 0.6},
    // Each span's pictures before its sound: the sound never leads by more than a frame.
    {"pictures_first_camera", "gapaudio/data/h264_aac48.ref.mov", 0.0, 0.05},
    // ffmpeg's plain interleave: a chunk of sound at most.
    {"plain_interleave", "data/h264_nobframes_sowt.ref.mov", 0.0, 0.1},
};

INSTANTIATE_TEST_SUITE_P(Layouts, ReferenceSoundLead, testing::ValuesIn(kLeads),
    [](const testing::TestParamInfo<LeadCase>& info) { return std::string(info.param.name); });

TEST(ReferenceSoundLead, LyingTablesGiveNoMoreThanTheTrackHolds)
{
    // 100 frames of sound in front of the pictures, in a chunk that claims
    // four billion, and a second chunk that the sample-to-chunk table,
    // starting past it, gives nothing.
    crafted::Track video;
    video.runs = {{1, 2}};
    video.sampleCount = 2;
    video.sizes = {100, 100};
    video.chunkOffsets = {crafted::mdatStart + 1000};
    crafted::Track sound;
    sound.handler = "soun";
    sound.format = "twos";
    sound.timescale = 48000;
    sound.sampleDuration = 1;
    sound.runs = {{1, 0xFFFFFFFF}, {3, 1}};
    sound.fixedSampleSize = 4;
    sound.sampleCount = 100;
    sound.chunkOffsets = {crafted::mdatStart, crafted::mdatStart + 2000};
    ScratchDirectory directory;
    RefFile ref(directory.write("lying.mov", crafted::movie({video, sound}, 4000)), false);
    ASSERT_TRUE(ref.isOpen());
    EXPECT_DOUBLE_EQ(leadOf(ref), 100.0 / 48000);
    EXPECT_EQ(SoundSpan::leadOf(nullptr, {ref.getAudioTrack(0)}), 0.0);
}

} // namespace
