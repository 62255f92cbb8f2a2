// The parameter merge as the scan job runs it: the options first, then each
// source fills only what is still unset; without "refprio" the input's own
// header comes before the reference, with it after.

#include "core/Options.h"
#include "movie/RefFile.h"
#include "movie/parameter_merge.h"
#include "movie_test_support.h"
#include "support/fixture_path.h"

#include <gmock/gmock.h>

namespace {

// Names the source a field is expected to come from. Nothing means that no source knows it and the
// record keeps its initial value.
enum class From { Options, Input, Reference, Nothing };

struct MergeCase {
    const char* name;
    std::vector<const char*> options;
    const char* input;      // fixture kind of h264_nobframes_sowt
    const char* reference;  // fixture kind of prores422hq_twos, or "" for a missing reference
    // size stands for width and height together, audio for all five audio fields that the test
    // compares.
    From codec, videoClass, fps, size, timescale, audio;
};

// The first entry must stay OptionsOnly, because the defaults test below picks it by index. Where
// "-vf" is typed, codec and videoClass have different sources: the option selects a class and
// leaves the codec itself to the files, or to nobody when they tell nothing.
const MergeCase mergeCases[] = {
    {"OptionsOnly",
     {"-vf", "dvpp", "-fps", "24", "-fw", "640", "-fh", "480", "-af", "lpcm", "-ac", "6", "-ar", "44100", "-ab", "24",
      "-at", "2"},
     "broken", "", From::Nothing, From::Options, From::Options, From::Options, From::Nothing, From::Options},
    {"InputOnly", {}, "rec", "", From::Input, From::Input, From::Input, From::Input, From::Input, From::Input},
    {"ReferenceOnly", {}, "broken", "ref", From::Reference, From::Reference, From::Reference, From::Reference,
     From::Reference, From::Reference},
    {"InputBeforeReference", {}, "rec", "ref", From::Input, From::Input, From::Input, From::Input, From::Input,
     From::Input},
    {"ReferenceFirstWithRefprio", {"-refprio"}, "rec", "ref", From::Reference, From::Reference, From::Reference,
     From::Reference, From::Reference, From::Reference},
    {"OptionsBeforeBothWithRefprio",
     {"-refprio", "-vf", "xdvc", "-fw", "1920", "-fh", "1080", "-ac", "1", "-ar", "96000", "-ab", "24", "-at", "1",
      "-af", "in24"},
     "rec", "ref", From::Reference, From::Options, From::Reference, From::Options, From::Reference,
     From::Options},
};

std::string inputPath(const MergeCase& c)
{
    return testdata::fixture("h264_nobframes_sowt", c.input);
}

std::string referencePath(const MergeCase& c)
{
    // A case without a reference still gets a path, so merge() builds a RefFile the same way for
    // every case.
    return *c.reference ? testdata::fixture("prores422hq_twos", c.reference) : testdata::fixture("missing.mov");
}

struct Merged {
    std::unique_ptr<AudioParams> audio = std::make_unique<AudioParams>();
    std::unique_ptr<VideoParams> video = std::make_unique<VideoParams>();
};

// The scan job's own merge, on records fresh as a new output movie has them.
Merged merge(const MergeCase& c)
{
    // Defaults go in before the merge, so the test also shows that they do not keep a source's
    // value out of the fields compared.
    Merged m;
    m.audio->setDefaults();
    m.video->setDefaults();
    const auto reference = std::make_unique<RefFile>(referencePath(c), false);
    // The reference is handed over as an opened RefFile, the input only as a path.
    mergeParameters(*m.video, *m.audio, parsedParameterOptions(c.options), *reference, inputPath(c));
    return m;
}

// What one source alone says.
Merged alone(const MergeCase& c, From source)
{
    // No setDefaults here: the result holds what the source itself says, on top of a freshly
    // constructed record.
    Merged m;
    if (source == From::Options) {
        const Options options = parsedParameterOptions(c.options);
        m.audio->fromOptions(options);
        m.video->fromOptions(options);
    } else if (source != From::Nothing) {
        // The parameters are assigned into records of their own, so they outlast the RefFile,
        // which goes at the end of this block.
        const auto file = std::make_unique<RefFile>(source == From::Input ? inputPath(c) : referencePath(c), false);
        *m.audio = file->getAudioParams();
        *m.video = file->getVideoParams();
    }
    return m;
}

}  // namespace

class MovieParameterMerge : public ::testing::TestWithParam<MergeCase> {};

// Expected values are read from the winning source by alone() instead of being written out, so the
// cases state an order of sources and not the contents of the fixtures.
TEST_P(MovieParameterMerge, EachFieldComesFromTheFirstSourceThatKnowsIt)
{
    LogCapture log(Logger::WARNING);
    const MergeCase& c = GetParam();
    const Merged merged = merge(c);
    const VideoParams& v = *merged.video;
    const AudioParams& a = *merged.audio;

    EXPECT_EQ(v.codec, alone(c, c.codec).video->codec);
    EXPECT_EQ(v.videoClass.name(), alone(c, c.videoClass).video->videoClass.name());
    EXPECT_EQ(v.fps, alone(c, c.fps).video->fps);
    EXPECT_EQ(v.width, alone(c, c.size).video->width);
    EXPECT_EQ(v.height, alone(c, c.size).video->height);
    EXPECT_EQ(v.timescale, alone(c, c.timescale).video->timescale);
    // All audio fields share one source, so it is read once.
    const Merged audio = alone(c, c.audio);
    EXPECT_EQ(a.codec, audio.audio->codec);
    EXPECT_EQ(a.channels, audio.audio->channels);
    EXPECT_EQ(a.sampleRate, audio.audio->sampleRate);
    EXPECT_EQ(a.sampleSize, audio.audio->sampleSize);
    EXPECT_EQ(a.tracks, audio.audio->tracks);
    // Two empty records would compare equal above. These two checks make sure that the merge
    // really found an audio codec and a video class.
    EXPECT_NE(a.codec, "");
    EXPECT_TRUE(v.videoClass.known());
}

INSTANTIATE_TEST_SUITE_P(Orders, MovieParameterMerge, ::testing::ValuesIn(mergeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MovieParameterMergeDefaults, OptionsOnlyLeaveTheTimeScaleForThePlayableDefault)
{
    // Capturing starts before the merge, so the single line expected at the end also means that
    // the merge logs no warning about the broken input or the missing reference.
    LogCapture log(Logger::WARNING);
    const Merged merged = merge(mergeCases[0]);
    EXPECT_EQ(merged.video->timescale, 0);
    EXPECT_EQ(merged.video->frameDuration, 0);
    merged.video->fillPlayableDefaults();
    EXPECT_EQ(merged.video->timescale, 600);
    // The typed 24 fps fits the default scale: 600 / 24 = 25 units. The rate is known, so no frame
    // rate warning joins the one about the time scale.
    EXPECT_EQ(merged.video->frameDuration, 25);
    EXPECT_THAT(log.lines(), ::testing::ElementsAre(::testing::HasSubstr("video time scale unknown")));
}
