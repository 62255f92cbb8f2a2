// Sample collection in the output movie: the size test against the input,
// composition offsets, byte totals, output names and the reset.

#include "movie/OutputMovie.h"
#include "scan_fixtures.h"

#include <gtest/gtest.h>

namespace {

// Feeds samples into an OutputMovie over a 1000-byte input and checks the resulting sample list,
// byte totals and log lines. Most tests build one Collection per case, since what was added before
// decides how a later sample is treated: overlaps are settled against the samples already in the
// list. Further tests cover the guard for protected output paths and the reset of the scan state,
// which need no samples.
struct Collection {
    ScratchDirectory scratch;
    // The members build on each other in the order declared: the directory, the file in it, then
    // the reader on that file. Destruction runs the other way round, so the reader is gone before
    // its directory.
    std::string path = scratch.write("input.bin", patternBytes(1000));
    ScanBuffer input{path, 0x2000};
    OutputMovie movie;
    LogCapture log;

    // 16-bit stereo: frames of 4 bytes.
    void stereo16(const char* audioCodec)
    {
        movie.audio.codec = audioCodec;
        movie.audio.sampleSize = 16;
        movie.audio.channels = 2;
    }
};

}

// The limit is exclusive: 999 passes for a 1000-byte input and 1000 does not. Negative sizes must
// be refused as such rather than be taken for large unsigned ones.
TEST(OutputMovie, SizesAreAcceptedOnlyBelowTheInputSize)
{
    struct Case {
        std::int32_t size;
        bool accepted;
    };
    for (const Case& c : std::vector<Case>{{0, true}, {999, true}, {1000, false}, {-1, false}, {INT32_MIN, false}}) {
        // Video and audio go to separate movies because both samples start at 990: in one movie
        // the second would overlap the first and be left out for that reason instead of its size.
        Collection collection;
        Collection audio;
        audio.movie.audio.codec = "sowt";
        // The offset is not examined: a sample may start near the end.
        collection.movie.add_video_samples(collection.input, 990, c.size, 0);
        audio.movie.addAudioSample(audio.input, 990, c.size, 0);
        EXPECT_EQ(collection.movie.getSamples().size() + audio.movie.getSamples().size(), c.accepted ? 2u : 0u)
            << c.size;
        const std::string size = std::to_string(c.size);
        std::vector<std::string> errors;
        if (!c.accepted)
            errors = {"[ERROR] add_video_samples: invalid size (" + size + ")",
                      "[ERROR] addAudioSample: invalid size (" + size + ")"};
        // The log of the first collection is expected to hold the messages of both movies, in the
        // order of the two calls.
        EXPECT_EQ(collection.log.linesStartingWith("[ERROR] "), errors);
    }
}

TEST(OutputMovie, NoSampleIsAcceptedWithoutAnOpenInput)
{
    Collection collection;
    ScanBuffer missing(collection.scratch.file("missing.bin"), 0x2000);
    // Size 0 is accepted with the open 1000-byte input above, so here it is the unopened reader
    // that decides.
    collection.movie.add_video_samples(missing, 0, 0, 0);
    EXPECT_TRUE(collection.movie.getSamples().empty());
}

TEST(OutputMovie, CollectsInOrderWithTotalsPerKind)
{
    Collection collection;
    OutputMovie& movie = collection.movie;
    movie.add_video_samples(collection.input, 10, 100, 40);
    // The largest 32-bit value must come back unchanged in compofs.
    movie.addAudioSample(collection.input, 110, 30, 0xFFFFFFFF);
    // A meta sample enters neither the list nor either total.
    movie.add_meta_sample(collection.input, 140, 20);
    movie.add_video_samples(collection.input, 160, 200, 0);
    // 5000 bytes exceed the input, so this call must leave the list and the video total as they
    // are.
    movie.add_video_samples(collection.input, 0, 5000, 0);
    ASSERT_EQ(movie.getSamples().size(), 3u);
    EXPECT_TRUE(movie.getSamples()[0].isVideo());
    EXPECT_EQ(movie.getSamples()[0].compofs, 40u);
    EXPECT_TRUE(movie.getSamples()[1].isAudio());
    EXPECT_EQ(movie.getSamples()[1].compofs, 0xFFFFFFFFu);
    EXPECT_EQ(movie.getSamples()[2].offset, 160u);
    // 100 + 200 from the two accepted pictures.
    EXPECT_EQ(movie.videoBytes, 300);
    EXPECT_EQ(movie.audioBytes, 30);

    // The argument decides about the list alone: with false only the totals go back to zero, with
    // true the samples are dropped as well.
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
    // The switch is set before the samples are added, and the stored video offset is already 0: 40
    // is replaced on collection, not when the movie is written.
    collection.movie.set_noctts(true);
    collection.movie.add_video_samples(collection.input, 0, 10, 40);
    collection.movie.addAudioSample(collection.input, 10, 10, 40);
    EXPECT_EQ(collection.movie.getSamples()[0].compofs, 0u);
    EXPECT_EQ(collection.movie.getSamples()[1].compofs, 40u);
}

TEST(OutputMovie, OutputNameSplitsAtTheLastDot)
{
    // Only the last dot separates: "a.b.mov" keeps "a.b" as its base. A name without a dot is all
    // base.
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
    // Unlike the two switches above, the layout set to 1 before does not survive the reset.
    EXPECT_EQ(movie.hevcLayout, 0u);
    // Neither value was touched before the reset, so these pin what a movie starts with after it.
    EXPECT_EQ(movie.audio.sampleRate, 48000);
    EXPECT_EQ(movie.video.timescale, 600);
}

TEST(ProtectedFiles, RefusesTheProtectedFileHoweverItIsNamed)
{
    Collection collection;
    const std::string other = collection.scratch.write("other.bin", patternBytes(10));
    const std::string hardLink = collection.scratch.file("hard.bin");
    // A hard link shares no part of its name with the protected file, so comparing paths, even
    // resolved ones, would not find it. The files themselves have to be compared.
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
    // A path where nothing exists yet must stay writable, or no new output could be created.
    EXPECT_TRUE(files.mayWrite(collection.scratch.file("new.bin")));
    // Each of the four refusals above is reported, and the two permitted paths add no such line.
    EXPECT_EQ(collection.log.linesStartingWith("[ERROR] refusing to write ").size(), 4u);
}

TEST(ScanInfo, ResetClearsOnlyThePerClipFields)
{
    LogCapture log;
    ScanInfo info;
    EXPECT_EQ(info.settings.maxOffset, -1);
    // Any non-zero value serves: the four fields must all be 0 after the reset.
    info.state.lastVideoEnd = info.state.gapEnd = info.state.frameStart = info.state.frameEnd = 7;
    info.state.offset = 100;
    info.settings.maxOffset = 200;
    ScanSettings& settings = info.settings;
    settings.nfd = settings.pcm = settings.aac = settings.single = settings.strictfnc = settings.qtrc = settings.noctts = true;
    settings.pcmcut = 3;
    info.state.reset();
    EXPECT_EQ(info.state.lastVideoEnd + info.state.gapEnd + info.state.frameStart + info.state.frameEnd, 0);
    // The scan position and its limit outlast a clip, so that a reset between clips does not send
    // the scan back to the start.
    EXPECT_EQ(info.state.offset, 100);
    EXPECT_EQ(info.settings.maxOffset, 200);
    EXPECT_TRUE(settings.nfd && settings.pcm && settings.aac && settings.single && settings.strictfnc && settings.qtrc
        && settings.noctts);
    EXPECT_EQ(settings.pcmcut, 3);
    // The reset announces itself at DEBUG level: the line is the behaviour.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[DEBUG] ScanInfo::reset"});
}

// A found sample is evidence of what its bytes are: no later sample may lie
// over them. PCM chunks, placed only as exactly as their waveform shows, move
// off the edge of a picture by whole frames (16-bit stereo: 4 bytes).
TEST(OutputMovie, NoTwoSamplesOverlap)
{
    struct Added {
        bool video;
        std::int32_t offset;
        std::int32_t size;
    };
    struct Kept {
        bool video;
        std::uint64_t offset;
        std::uint32_t size;
    };
    struct Case {
        const char* what;
        const char* audioCodec;
        std::vector<Added> added;
        std::vector<Kept> kept;
        const char* line;
    };
    // Samples are given in the order found, which is also the order of the list, whatever their
    // offsets. PCM shifts and cuts go by 4-byte frames. Cut before a picture at 303, a chunk at
    // 100 has 203 bytes of room, so 50 frames or 200 bytes stay. A chunk at 100 covered by 2 bytes
    // moves one frame, to 104 or 96. With a picture ending at 100 in front, it cannot move back:
    // 398 bytes are free up to 498, which hold 99 frames or 396 bytes.
    const std::vector<Case> cases = {
        {"a picture inside an audio chunk is left out", "sowt", {{false, 100, 400}, {true, 200, 600}},
            {{false, 100, 400}}, "[INFO] video sample at 200 (600 bytes) lies inside a sample found before: left out"},
        {"audio inside a picture is left out", "sowt", {{true, 100, 400}, {false, 100, 40}}, {{true, 100, 400}},
            "[INFO] audio sample at 100 (40 bytes) lies inside a sample found before: left out"},
        {"a picture running into compressed audio is cut there", "mp4a", {{false, 300, 50}, {true, 100, 400}},
            {{false, 300, 50}, {true, 100, 200}},
            "[INFO] video sample at 100 (400 bytes) runs into a sample found before at 300: cut there"},
        {"compressed audio running into a picture is left out", "mp4a", {{true, 300, 50}, {false, 100, 400}},
            {{true, 300, 50}}, "[INFO] audio sample at 100 (400 bytes) runs into a sample found before at 300: left out"},
        {"PCM running into a picture is cut to whole frames", "sowt", {{true, 303, 50}, {false, 100, 400}},
            {{true, 303, 50}, {false, 100, 200}},
            "[INFO] audio sample at 100 (400 bytes) runs into a sample found before at 303: cut there"},
        {"a chunk found early moves behind the picture", "sowt", {{false, 100, 400}, {true, 0, 102}},
            {{false, 104, 400}, {true, 0, 102}},
            "[INFO] audio sample at 100 covers 2 bytes of the picture at 0: now at 104 (400 bytes)"},
        {"a chunk found late moves in front of the picture", "sowt", {{false, 100, 400}, {true, 498, 100}},
            {{false, 96, 400}, {true, 498, 100}},
            "[INFO] audio sample at 100 covers 2 bytes of the picture at 498: now at 96 (400 bytes)"},
        {"a chunk that cannot move loses frames", "sowt", {{true, 0, 100}, {false, 100, 400}, {true, 498, 100}},
            {{true, 0, 100}, {false, 100, 396}, {true, 498, 100}},
            "[INFO] audio sample at 100 covers 2 bytes of the picture at 498: now at 100 (396 bytes)"},
    };
    for (const Case& c : cases) {
        Collection collection;
        OutputMovie& movie = collection.movie;
        // The frame layout is set for "mp4a" too; the codec is what makes compressed audio keep
        // its place and size.
        collection.stereo16(c.audioCodec);
        for (const Added& added : c.added) {
            if (added.video) movie.add_video_samples(collection.input, added.offset, added.size, 0);
            else movie.addAudioSample(collection.input, added.offset, added.size, 0);
        }
        std::vector<Kept> kept;
        for (const Sample& sample : movie.getSamples()) kept.push_back({sample.isVideo(), sample.offset, sample.size});
        // Stops here on a mismatch, as the loop below indexes both lists by the same count.
        ASSERT_EQ(kept.size(), c.kept.size()) << c.what;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].video, c.kept[i].video) << c.what << ", sample " << i;
            EXPECT_EQ(kept[i].offset, c.kept[i].offset) << c.what << ", sample " << i;
            EXPECT_EQ(kept[i].size, c.kept[i].size) << c.what << ", sample " << i;
        }
        // Besides the samples kept, the user is told what was left out or cut.
        EXPECT_EQ(collection.log.linesStartingWith("[INFO] "), std::vector<std::string> {c.line}) << c.what;
        // The total has to follow the cuts: 396 instead of 400 for the chunk that loses a frame,
        // and nothing for a chunk left out.
        std::int64_t audioBytes = 0;
        for (const Kept& sample : kept)
            if (!sample.video) audioBytes += sample.size;
        EXPECT_EQ(movie.audioBytes, audioBytes) << c.what;
    }
}

// A PCM chunk found a frame or two late covers the head of the picture
// behind it: the picture may start in the chunk's last 16 frames (16-bit
// stereo: 64 bytes), and moves the chunk off when it is added. Elsewhere
// claimed bytes hold.
TEST(OutputMovie, OnlyTheLastFramesOfAPcmChunkYieldToAPicture)
{
    // The chunk at 100 ends at 500, so its last 64 bytes start at 436: 435 is firm and 436 is not.
    // 500 itself is past the end and claimed by nobody. The chunk at 600 has only 10 frames, fewer
    // than 16, so 610 yields, yet its very start stays firm. Compressed audio and pictures hold up
    // to their last byte, as 499 and 790 show.
    struct Case {
        const char* audioCodec;
        std::uint64_t offset;
        bool firm;
    };
    const Case cases[] = {
        {"sowt", 100, true},  {"sowt", 300, true},  {"sowt", 435, true},  {"sowt", 436, false},
        {"sowt", 499, false}, {"sowt", 500, false}, {"mp4a", 499, true},  {"sowt", 600, true},
        {"sowt", 610, false}, {"sowt", 790, true},
    };
    for (const Case& c : cases) {
        Collection collection;
        OutputMovie& movie = collection.movie;
        collection.stereo16(c.audioCodec);
        movie.addAudioSample(collection.input, 100, 400, 0);
        movie.addAudioSample(collection.input, 600, 40, 0);
        movie.add_video_samples(collection.input, 700, 100, 0);
        EXPECT_EQ(movie.claimsFirmly(c.offset), c.firm) << c.audioCodec << " at " << c.offset;
    }
    // Found there, the picture moves the chunk in front of it.
    Collection collection;
    OutputMovie& movie = collection.movie;
    collection.stereo16("sowt");
    // This chunk ends at 502, 4 bytes into the picture at 498. One frame back puts it at 98, where
    // it ends exactly at the picture and keeps all 400 bytes.
    movie.addAudioSample(collection.input, 102, 400, 0);
    ASSERT_FALSE(movie.claimsFirmly(498));
    movie.add_video_samples(collection.input, 498, 300, 0);
    ASSERT_EQ(movie.getSamples().size(), 2u);
    EXPECT_EQ(movie.getSamples()[0], Sample(98, 400, Sample::Audio, 0));
    EXPECT_EQ(movie.getSamples()[1], Sample(498, 300, Sample::Video, 0));
}
