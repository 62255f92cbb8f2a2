/*
 * Checks how the audio, video and movie parameter records are filled, merged and printed. Values
 * enter a record from typed options or from a track, complete() then adds what is still unset from
 * another record, and fillPlayableDefaults() supplies the rest with a warning for each guess. The
 * order of these calls matters, since a value once set is kept by the later steps. Tests that need
 * a track share one static QTTrack, and those that check messages capture the log.
 */
#include "core/Options.h"
#include "movie/AudioParams.h"
#include "movie/MovieParams.h"
#include "movie/VideoParams.h"
#include "movie_test_support.h"

#include <gmock/gmock.h>

#include <memory>

using ::testing::ElementsAre;

namespace {

// The records carry large configuration blocks: keep them off the stack.
template <typename T>
std::unique_ptr<T> make()
{
    return std::make_unique<T>();
}

QTTrack* videoTrack(std::uint32_t timescale, std::uint32_t duration)
{
    // One track serves all callers and is reset on each call, so the pointer is not the caller's
    // to delete and a later call overwrites what an earlier one returned. The tests copy it into a
    // record with fromTrack before asking for the next.
    static auto track = std::make_unique<QTTrack>();
    *track = QTTrack{};
    track->format = mkfourchar("avc1");
    track->mediaTimescale = timescale;
    track->sampleDuration = duration;
    track->width = 1920;
    track->height = 1080;
    return track.get();
}

}  // namespace

struct CodecOptionCase {
    const char* typed;
    CodecFamily family;
    const char* className;  // as the log shows it
};

class MovieVideoCodecOption : public ::testing::TestWithParam<CodecOptionCase> {};

// The option sets the class alone. The codec stays empty so that a merge can still take the exact
// code from a file.
TEST_P(MovieVideoCodecOption, SelectsTheClassOfEveryListedCode)
{
    const Options options = parsedParameterOptions({"-vf", GetParam().typed});
    auto video = make<VideoParams>();
    video->fromOptions(options);
    EXPECT_EQ(video->videoClass.family(), GetParam().family);
    EXPECT_EQ(video->videoClass.name(), GetParam().className);
    EXPECT_EQ(video->codec, "");
}

// Several codes share a class and show its name: "xdvc" and "xd5e" both give "MPG2". Typed codes
// are brought to four characters, so "dvc" finds "dvc " and "jpegxx" is cut to "jpeg". A code of
// no listed family keeps its own padded name under Other. The index in front keeps the test names
// distinct.
INSTANTIATE_TEST_SUITE_P(Codes, MovieVideoCodecOption,
                         ::testing::Values(CodecOptionCase{"avc1", CodecFamily::Avc, "avc1"},
                                           CodecOptionCase{"aivx", CodecFamily::Avc, "avc1"},
                                           CodecOptionCase{"xdvc", CodecFamily::Mpeg2, "MPG2"},
                                           CodecOptionCase{"xd5d", CodecFamily::Mpeg2, "MPG2"},
                                           CodecOptionCase{"xd5e", CodecFamily::Mpeg2, "MPG2"},
                                           CodecOptionCase{"MPG2", CodecFamily::Mpeg2, "MPG2"},
                                           CodecOptionCase{"dvc", CodecFamily::Dv, "dvc "},
                                           CodecOptionCase{"dvpp", CodecFamily::Dv, "dvc "},
                                           CodecOptionCase{"dvhp", CodecFamily::Dv, "dvc "},
                                           CodecOptionCase{"apch", CodecFamily::ProRes, "apch"},
                                           CodecOptionCase{"icod", CodecFamily::Icod, "icod"},
                                           CodecOptionCase{"hvc1", CodecFamily::Hevc, "hvc1"},
                                           CodecOptionCase{"jpegxx", CodecFamily::Jpeg, "jpeg"},
                                           CodecOptionCase{"mp4a", CodecFamily::Other, "mp4a"},
                                           CodecOptionCase{"zz", CodecFamily::Other, "zz  "}),
                         [](const auto& info) { return std::to_string(info.index) + "_" + info.param.typed; });

TEST(MovieAudioOptions, CodecIsFourCharactersAndUngivenNumbersAreUnset)
{
    auto audio = make<AudioParams>();
    audio->setDefaults();
    // Only the codec is typed, so the numbers must read 0, meaning not given, even though
    // setDefaults ran before.
    audio->fromOptions(parsedParameterOptions({"-af", "sowtxx"}));
    EXPECT_EQ(audio->codec, "sowt");
    EXPECT_EQ(audio->channels, 0);
    EXPECT_EQ(audio->sampleRate, 0);
    EXPECT_EQ(audio->sampleSize, 0);
    EXPECT_EQ(audio->tracks, 0);

    // Same record again: the new options must replace the codec of the first round, and the short
    // "in" is padded with blanks to four characters.
    audio->fromOptions(parsedParameterOptions({"-af", "in", "-ac", "1", "-ar", "44100", "-ab", "24", "-at", "2"}));
    EXPECT_EQ(audio->codec, "in  ");
    EXPECT_EQ(audio->channels, 1);
    EXPECT_EQ(audio->sampleRate, 44100);
    EXPECT_EQ(audio->sampleSize, 24);
    EXPECT_EQ(audio->tracks, 2);
}

TEST(MovieAudioParamsComplete, FillsOnlyUnsetFieldsAndNeverTheVideoBlocks)
{
    auto options = make<AudioParams>();
    // The one field set beforehand. The reference says 2, so a 1 after complete() shows that a set
    // value is kept.
    options->channels = 1;
    auto reference = make<AudioParams>();
    reference->codec = "mp4a";
    reference->channels = 2;
    reference->sampleRate = 44100;
    reference->sampleSize = 16;
    reference->tracks = 1;
    // Three bytes with a mark in the last one show that the length and the bytes it covers are
    // taken over together.
    reference->esdsLength = 3;
    reference->esds[2] = 0x7E;
    reference->esDescriptor.decSpecificInfoLength = 2;
    // Video configuration in an audio reference. It must not travel along, so both counts are
    // expected to be 0 afterwards.
    reference->avcC.ppsCount = 1;
    reference->hvcC.arrayCount = 3;
    reference->dataStart = 0x21;

    options->complete(*reference);
    EXPECT_EQ(options->codec, "mp4a");
    EXPECT_EQ(options->channels, 1);
    EXPECT_EQ(options->sampleRate, 44100);
    EXPECT_EQ(options->esdsLength, 3);
    EXPECT_EQ(options->esds[2], 0x7E);
    EXPECT_EQ(options->esDescriptor.decSpecificInfoLength, 2u);
    EXPECT_EQ(options->avcC.ppsCount, 0);
    EXPECT_EQ(options->hvcC.arrayCount, 0);
    EXPECT_EQ(options->dataStart, 0x21);
}

struct FrameDurationCase {
    std::uint32_t timescale;
    std::uint32_t duration;
    std::int32_t frameDuration;
};

class MovieFrameDuration : public ::testing::TestWithParam<FrameDurationCase> {};

// The frame duration is the reference's own, in whole units of its time scale.
TEST_P(MovieFrameDuration, FollowsFromTheCompletedTimeScaleAndRate)
{
    auto source = make<VideoParams>();
    source->fromTrack(videoTrack(GetParam().timescale, GetParam().duration));
    auto merged = make<VideoParams>();
    merged->setDefaults();
    // The rate from setDefaults counts as set and would survive complete(), and the duration would
    // then follow the default instead of the source's rate.
    merged->fps = FrameRate{};
    merged->complete(*source);
    EXPECT_EQ(merged->frameDuration, GetParam().frameDuration);
}

// With time scale 0 the source has no frame rate, so the merged duration is 0 although the track
// states 1001. In the other cases the track's duration comes through unchanged, as 12800 / 512 is
// exactly 25 fps.
INSTANTIATE_TEST_SUITE_P(Rates, MovieFrameDuration,
                         ::testing::Values(FrameDurationCase{24000, 1001, 1001}, FrameDurationCase{30000, 1001, 1001},
                                           FrameDurationCase{12800, 512, 512}, FrameDurationCase{0, 1001, 0}),
                         [](const auto& info) {
                             return std::to_string(info.param.timescale) + "_" + std::to_string(info.param.duration);
                         });

TEST(MovieVideoParamsFromTrack, TakesTheTrackAndDefaultsAMissingTimeScale)
{
    auto video = make<VideoParams>();
    QTTrack* track = videoTrack(0, 1001);
    // Longer than a record takes: the length is expected to be cut to 8191.
    track->esdsLength = 9000;
    track->esds.assign(9000, 0x5E);
    video->fromTrack(track);
    EXPECT_EQ(video->codec, "avc1");
    // A rate needs the track's own time scale. The 600 filled in for the missing one is not used
    // to work out a rate, while the duration of 1001 is still taken as it stands.
    EXPECT_FALSE(video->fps.isSet());
    EXPECT_EQ(video->timescale, 600);
    EXPECT_EQ(video->esdsLength, 8191);
    EXPECT_EQ(video->frameDuration, 1001);
    EXPECT_EQ(video->width, 1920);

    // A format that starts with a zero byte is no usable code. The record already holds "avc1"
    // from the first call, so fromTrack must clear the codec and not just skip it.
    track->format = QTFOURCHAR{{0, 'v', 'c', '1'}};
    video->fromTrack(track);
    EXPECT_EQ(video->codec, "");
}

TEST(MovieVideoParamsComplete, TimeScaleFollowsTheFlagOfTheRecordBeingCompleted)
{
    auto merged = make<VideoParams>();
    merged->setDefaults();
    auto withoutVideo = make<VideoParams>();
    auto reference = make<VideoParams>();
    reference->fromTrack(videoTrack(30000, 1001));

    // A source without video must leave the time scale at 0 and its default flag off; otherwise
    // the reference completed next could no longer supply 30000.
    merged->complete(*withoutVideo);
    EXPECT_EQ(merged->timescale, 0);
    EXPECT_FALSE(merged->timescaleIsDefault);
    merged->complete(*reference);
    EXPECT_EQ(merged->timescale, 30000);
    EXPECT_EQ(merged->fps, (FrameRate{30000, 1001}));  // the default survives: it is set
    EXPECT_EQ(merged->frameDuration, 1001);
}

TEST(MovieVideoParamsComplete, ReplacesAnAvcConfigWithoutPictureParameterSets)
{
    auto merged = make<VideoParams>();
    // Both records have this count, so it cannot tell a usable configuration from an incomplete
    // one. The missing picture parameter sets do, and the block is then replaced as a whole, SPS
    // bytes included.
    merged->avcC.spsCount = 0xE1;
    auto reference = make<VideoParams>();
    reference->avcC.spsCount = 0xE1;
    reference->avcC.ppsCount = 1;
    reference->avcC.sps[0] = {0x67};
    // Unlike the audio record, the video record does take over the HEVC block.
    reference->hvcC.arrayCount = 3;
    merged->complete(*reference);
    EXPECT_EQ(merged->avcC.ppsCount, 1);
    EXPECT_EQ(merged->avcC.sps[0][0], 0x67);
    EXPECT_EQ(merged->hvcC.arrayCount, 3);
}

TEST(MoviePlayableDefaults, FillWhatNoSourceGaveAndSayWhichOptionSetsIt)
{
    LogCapture log(Logger::INFO);
    auto video = make<VideoParams>();
    // Neither time scale nor rate is known at this point, so both have to be filled in, and they
    // must fit each other.
    video->timescale = 0;
    video->fillPlayableDefaults();
    // 600 cannot hold a 29.97 frame: the rate's own time scale can.
    EXPECT_EQ(video->timescale, 30000);
    EXPECT_EQ(video->fps, (FrameRate{30000, 1001}));
    // At 600 a frame would last 600 * 1001 / 30000 = 20.02 units, which is not whole.
    EXPECT_EQ(video->frameDuration, 1001);
    auto movie = make<MovieParams>();
    movie->fillPlayableDefaults();
    // The movie's time scale is filled on its own and stays at 600 whatever the video record
    // chose.
    EXPECT_EQ(movie->timescale, 600u);
    EXPECT_THAT(log.lines(),
                ElementsAre("[WARNING] video time scale unknown, using 30000 (option -ref names a reference movie that has one)",
                            "[WARNING] video frame rate unknown, using 29.97 (set it with option -fps)",
                            "[WARNING] movie time scale unknown, using 600 (option -ref names a reference movie that has one)"));

    // Everything is set by now, so a second round must change nothing and log nothing.
    log.clear();
    video->fillPlayableDefaults();
    movie->fillPlayableDefaults();
    EXPECT_EQ(log.text(), "");
}

TEST(MovieParameterPrint, LabelsEveryValueInEighteenColumns)
{
    LogCapture log(Logger::INFO);
    auto video = make<VideoParams>();
    // The class prints its family's name, "dvc " with the trailing blank, while the codec line
    // keeps the exact "dvpp".
    video->videoClass = videoClassOf("dvpp");
    video->codec = "dvpp";
    video->fps = FrameRate{30000, 1001};
    video->width = 720;
    video->height = 576;
    // The video time scale is signed and prints as -1. The movie's is unsigned, so its largest
    // value further down must print as 4294967295 and not as -1.
    video->timescale = -1;
    video->print(Logger::NOTICE);
    // The codec is left unset: its line is still written, with nothing after the label. "video
    // frame height" fills all eighteen columns, and shorter labels are padded up to the colon.
    auto audio = make<AudioParams>();
    audio->channels = 2;
    audio->sampleRate = 48000;
    audio->sampleSize = 16;
    audio->tracks = 1;
    audio->print(Logger::NOTICE);
    auto movie = make<MovieParams>();
    movie->fileName = "ref.mov";
    movie->ftyp.majorBrand = mkfourchar("qt");
    movie->trackCount = 2;
    movie->timescale = 4294967295u;
    movie->print(Logger::NOTICE);
    EXPECT_THAT(log.lines(), ElementsAre("[NOTICE] video class       : dvc ", "[NOTICE] video codec       : dvpp",
                                         "[NOTICE] video fps         : 29.97", "[NOTICE] video frame width : 720",
                                         "[NOTICE] video frame height: 576", "[NOTICE] video time scale  : -1",
                                         "[NOTICE] audio codec       : ", "[NOTICE] audio channels    : 2",
                                         "[NOTICE] audio sample rate : 48000", "[NOTICE] audio sample size : 16",
                                         "[NOTICE] audio tracks      : 1", "[NOTICE] movie filename    : ref.mov",
                                         "[NOTICE] movie file type   : qt", "[NOTICE] movie track count : 2",
                                         "[NOTICE] movie time scale  : 4294967295"));
}

TEST(MovieParameterPrint, WritesNothingBelowTheLoggerLevel)
{
    // NOTICE ranks below WARNING, so both print calls must leave the log empty.
    LogCapture log(Logger::WARNING);
    auto video = make<VideoParams>();
    video->print(Logger::NOTICE);
    make<AudioParams>()->print(Logger::NOTICE);
    EXPECT_EQ(log.text(), "");
}
