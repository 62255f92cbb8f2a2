// Sample collection in the output movie: the size test against the input,
// composition offsets, byte totals, output names and the reset.

#include "movie/OutputMovie.h"
#include "scan_fixtures.h"

#include <gtest/gtest.h>

namespace {

struct Collection {
    ScratchDirectory scratch;
    std::string path = scratch.write("input.bin", patternBytes(1000));
    ScanBuffer input{path, 0x2000};
    OutputMovie movie;
    LogCapture log;
};

}

TEST(OutputMovie, SizesAreAcceptedOnlyBelowTheInputSize)
{
    struct Case {
        std::int32_t size;
        bool accepted;
    };
    for (const Case& c : std::vector<Case>{{0, true}, {999, true}, {1000, false}, {-1, false}, {INT32_MIN, false}}) {
        Collection collection;
        // The offset is not examined: a sample may start near the end.
        collection.movie.add_video_samples(collection.input, 990, c.size, 0);
        collection.movie.addAudioSample(collection.input, 990, c.size, 0);
        EXPECT_EQ(collection.movie.getSamples().size(), c.accepted ? 2u : 0u) << c.size;
        const std::string size = std::to_string(c.size);
        std::vector<std::string> errors;
        if (!c.accepted)
            errors = {"[ERROR] add_video_samples: invalid size (" + size + ")",
                      "[ERROR] addAudioSample: invalid size (" + size + ")"};
        EXPECT_EQ(collection.log.linesStartingWith("[ERROR] "), errors);
    }
}

TEST(OutputMovie, NoSampleIsAcceptedWithoutAnOpenInput)
{
    Collection collection;
    ScanBuffer missing(collection.scratch.file("missing.bin"), 0x2000);
    collection.movie.add_video_samples(missing, 0, 0, 0);
    EXPECT_TRUE(collection.movie.getSamples().empty());
}

TEST(OutputMovie, CollectsInOrderWithTotalsPerKind)
{
    Collection collection;
    OutputMovie& movie = collection.movie;
    movie.add_video_samples(collection.input, 10, 100, 40);
    movie.addAudioSample(collection.input, 110, 30, 0xFFFFFFFF);
    movie.add_meta_sample(collection.input, 140, 20);
    movie.add_video_samples(collection.input, 160, 200, 0);
    movie.add_video_samples(collection.input, 0, 5000, 0);
    ASSERT_EQ(movie.getSamples().size(), 3u);
    EXPECT_TRUE(movie.getSamples()[0].isVideo());
    EXPECT_EQ(movie.getSamples()[0].compofs, 40u);
    EXPECT_TRUE(movie.getSamples()[1].isAudio());
    EXPECT_EQ(movie.getSamples()[1].compofs, 0xFFFFFFFFu);
    EXPECT_EQ(movie.getSamples()[2].offset, 160u);
    EXPECT_EQ(movie.videoBytes, 300);
    EXPECT_EQ(movie.audioBytes, 30);

    movie.reset_clip(false);
    EXPECT_EQ(movie.videoBytes, 0);
    EXPECT_EQ(movie.audioBytes, 0);
    EXPECT_EQ(movie.getSamples().size(), 3u);
    movie.reset_clip(true);
    EXPECT_TRUE(movie.getSamples().empty());
}

TEST(OutputMovie, NoCompositionOffsetsAppliesToVideoOnly)
{
    Collection collection;
    collection.movie.set_noctts(true);
    collection.movie.add_video_samples(collection.input, 0, 10, 40);
    collection.movie.addAudioSample(collection.input, 10, 10, 40);
    EXPECT_EQ(collection.movie.getSamples()[0].compofs, 0u);
    EXPECT_EQ(collection.movie.getSamples()[1].compofs, 40u);
}

TEST(OutputMovie, OutputNameSplitsAtTheLastDot)
{
    struct Case {
        const char* name;
        const char* base;
        const char* extension;
    };
    // Names with dots in the directory part or leading the name are the
    // clip naming's concern.
    for (const Case& c : std::vector<Case>{{"repaired.mov", "repaired", "mov"},
                                           {"a.b.mov", "a.b", "mov"},
                                           {"movie", "movie", ""}}) {
        OutputMovie movie;
        movie.setOutputFile(c.name);
        EXPECT_EQ(movie.outputName, c.name);
        EXPECT_EQ(movie.baseName, c.base) << c.name;
        EXPECT_EQ(movie.extension, c.extension) << c.name;
    }
}

TEST(OutputMovie, ResetKeepsTheSwitchesFromTheOptions)
{
    Collection collection;
    OutputMovie& movie = collection.movie;
    movie.set_noctts(true);
    movie.set_save_percent(40);
    movie.set_hevc_layout(1);
    movie.add_video_samples(collection.input, 0, 10, 0);
    movie.reset();
    EXPECT_TRUE(movie.getSamples().empty());
    EXPECT_TRUE(movie.noCompositionOffsets);
    EXPECT_EQ(movie.savePercent, 40);
    EXPECT_EQ(movie.hevcLayout, 0u);
    EXPECT_EQ(movie.audio.sampleRate, 48000);
    EXPECT_EQ(movie.video.timescale, 600);
}

TEST(ProtectedFiles, RefusesTheProtectedFileHoweverItIsNamed)
{
    Collection collection;
    const std::string other = collection.scratch.write("other.bin", patternBytes(10));
    const std::string hardLink = collection.scratch.file("hard.bin");
    std::filesystem::create_hard_link(collection.path, hardLink);
    const std::string symbolicLink = collection.scratch.file("soft.bin");
    std::filesystem::create_symlink(collection.path, symbolicLink);

    ProtectedFiles files;
    files.add(collection.path);
    files.add("");
    EXPECT_FALSE(files.mayWrite(collection.path));
    EXPECT_FALSE(files.mayWrite(hardLink));
    EXPECT_FALSE(files.mayWrite(symbolicLink));
    EXPECT_FALSE(files.mayWrite(collection.scratch.path().string() + "//./input.bin"));
    EXPECT_TRUE(files.mayWrite(other));
    EXPECT_TRUE(files.mayWrite(collection.scratch.file("new.bin")));
    EXPECT_EQ(collection.log.linesStartingWith("[ERROR] refusing to write ").size(), 4u);
}

TEST(ScanInfo, ResetClearsOnlyThePerClipFields)
{
    LogCapture log;
    ScanInfo info;
    EXPECT_EQ(info.maxOffset, -1);
    info.lastVideoEnd = info.gapEnd = info.frameStart = info.frameEnd = 7;
    info.offset = 100;
    info.maxOffset = 200;
    info.nfd = info.pcm = info.aac = info.single = info.strictfnc = info.qtrc = info.noctts = true;
    info.pcmcut = 3;
    info.reset();
    EXPECT_EQ(info.lastVideoEnd + info.gapEnd + info.frameStart + info.frameEnd, 0);
    EXPECT_EQ(info.offset, 100);
    EXPECT_EQ(info.maxOffset, 200);
    EXPECT_TRUE(info.nfd && info.pcm && info.aac && info.single && info.strictfnc && info.qtrc && info.noctts);
    EXPECT_EQ(info.pcmcut, 3);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[DEBUG] ScanInfo::reset"});
}
