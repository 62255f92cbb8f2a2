// Writing the collected samples into the clip: the save percentage, samples
// outside the input, large samples, and audio split over several tracks.

#include "movie/crafted_movie.h"
#include "moviewrite_support.h"
#include "qt/read.h"
#include "qt/records.h"
#include "qt/sample_queries.h"
#include "qt/write.h"

#include <gtest/gtest.h>

namespace {

// Standard output while `action` runs: the container library prints there.
template <typename Action>
std::string printedBy(Action action)
{
    testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(SampleDump, TheSavePercentageStopsEachKindAfterTheSampleThatCrossesIt)
{
    struct Case {
        std::int32_t percent;
        std::uint32_t videoWritten;
        bool portionReached;
    };
    for (const Case& c : std::vector<Case>{{100, 3, false}, {50, 2, true}, {0, 0, true}, {-5, 0, true}}) {
        WrittenMovie written;
        written.setInput(patternBytes(2000));
        OutputMovie& movie = *written.movie;
        movie.setOutputFile(written.scratch.file("out.mov"));
        movie.set_save_percent(c.percent);
        for (std::uint64_t offset : {0, 400, 800}) written.addVideo(offset, 400);
        ASSERT_TRUE(movie.dump());
        ASSERT_NE(movie.clipFile, nullptr);
        EXPECT_EQ(movie.clipFile->videoTrack->sampleCount, c.videoWritten) << c.percent;
        EXPECT_EQ(written.log.linesStartingWith("[NOTICE] save portion reached").size(), c.portionReached ? 1u : 0u);
        EXPECT_EQ(written.log.linesStartingWith("[NOTICE] dumping total video size: ").front(),
                  "[NOTICE] dumping total video size: " + std::to_string(1200 * c.percent / 100));
        EXPECT_EQ(written.log.linesStartingWith("[NOTICE] dump completed").size(), 1u);
    }
}

TEST(SampleDump, ASampleOutsideTheInputIsRefusedWhole)
{
    WrittenMovie written;
    written.setInput(patternBytes(1000));
    OutputMovie& movie = *written.movie;
    movie.setOutputFile(written.scratch.file("out.mov"));
    const std::string raw = written.scratch.file("raw.audio");
    ASSERT_TRUE(movie.open_raw_audio(raw));
    movie.audio.tracks = 1;
    written.addAudio(0, 100);
    written.addAudio(950, 100);   // runs past the end
    written.addAudio(5000, 100);  // starts past the end
    written.addAudio(100, 10);
    written.addVideo(500, 10);  // the reference has pictures: sound alone is no movie
    const std::string printed = printedBy([&] { EXPECT_TRUE(movie.dump()); });
    EXPECT_EQ(printed, "QTAddSamples error: invalid size (0)\nQTAddSamples error: invalid size (0)\n");
    // The 110 bytes of the two samples inside, as 16-bit sound with no
    // reference track: samples of 2 bytes.
    EXPECT_EQ(movie.clipFile->audioTracks[0]->fixedSampleSize, 2u);
    EXPECT_EQ(movie.clipFile->audioTracks[0]->sampleCount, 55u);
    const std::vector<std::uint8_t> input = patternBytes(1000);
    ASSERT_TRUE(movie.finishRawStreams(true));
    EXPECT_EQ(readFile<std::string>(raw), std::string(input.begin(), input.begin() + 110));
}

TEST(SampleDump, ALargeSampleIsCopiedByteForByte)
{
    WrittenMovie written;
    const std::vector<std::uint8_t> input = patternBytes(3 * 1048576 + 500, 11);
    written.setInput(input);
    OutputMovie& movie = *written.movie;
    const std::string name = written.scratch.file("out.mov");
    movie.setOutputFile(name);
    written.addVideo(200, 3 * 1048576 + 17, 0);
    ASSERT_TRUE(movie.dump());
    movie.reset_clip(false);
    ASSERT_FALSE(movie.outputFailed());

    QTFile* file = QTOpen(name, 0, true);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->videoTrack, nullptr);
    const std::uint32_t size = QTGetSampleSize(file->videoTrack, 1);
    const std::uint64_t offset = QTGetSampleOffset(file->videoTrack, 1);
    QTClose(file);
    ASSERT_EQ(size, 3u * 1048576 + 17);
    const std::string written_bytes = readFile<std::string>(name).substr(offset, size);
    EXPECT_EQ(written_bytes, std::string(input.begin() + 200, input.begin() + 200 + size));
}

// A reference with two sound tracks whose chunks of 4096 bytes alternate.
TEST(SampleDump, AudioOfSeveralTracksIsSharedAsTheReferenceGroupLaysItOut)
{
    crafted::Track video{.runs = {{1, 1}}, .sampleCount = 2, .sizes = {1000, 1000}, .chunkOffsets = {28, 9220}};
    crafted::Track audio{.handler = "soun", .format = "sowt", .timescale = 48000, .sampleDuration = 1,
                         .runs = {{1, 1024}}, .fixedSampleSize = 4, .sampleCount = 2048,
                         .sizes = {}, .chunkOffsets = {}};
    crafted::Track first = audio, second = audio;
    first.chunkOffsets = {1028, 10220};
    second.chunkOffsets = {5124, 14316};
    ScratchDirectory scratch;
    const std::string referencePath =
        scratch.write("reference.mov", crafted::movie({video, first, second}, 18412 - 28));

    WrittenMovie written(referencePath);
    written.reference->analyseChunks();
    ASSERT_EQ(written.reference->getAudioChunkSize(), 4096);
    written.setInput(patternBytes(24000));
    OutputMovie& movie = *written.movie;
    movie.setOutputFile(written.scratch.file("out.mov"));
    ASSERT_EQ(movie.audio.tracks, 2);
    // Each run of audio between other bytes is one gap's audio: a whole
    // group goes chunk by chunk, any other run is shared half and half (the
    // group's proportions), in whole frames; nothing is dropped.
    struct Case {
        std::uint64_t offset;
        std::int32_t block;
        std::uint32_t firstTrack;
        std::uint32_t secondTrack;
    };
    std::uint32_t firstSamples = 0, secondSamples = 0;
    for (const Case& c : std::vector<Case>{{0, 8192, 1024, 1024}, {8500, 5000, 625, 625}, {13600, 10000, 1250, 1250}}) {
        written.addAudio(c.offset, c.block);
        firstSamples += c.firstTrack;
        secondSamples += c.secondTrack;
    }
    written.addVideo(23990, 10);  // the reference has pictures: sound alone is no movie
    ASSERT_TRUE(movie.dump());
    EXPECT_EQ(movie.clipFile->audioTracks[0]->sampleCount, firstSamples);
    EXPECT_EQ(movie.clipFile->audioTracks[1]->sampleCount, secondSamples);
}

TEST(SampleDump, AnUnknownChunkSizeGivesSeveralTracksNothing)
{
    WrittenMovie written;
    written.setInput(patternBytes(2000));
    OutputMovie& movie = *written.movie;
    movie.setOutputFile(written.scratch.file("out.mov"));
    movie.audio.codec = "sowt";
    movie.audio.tracks = 2;
    const std::string raw = written.scratch.file("raw.audio");
    ASSERT_TRUE(movie.open_raw_audio(raw));
    written.addAudio(0, 1000);
    written.addVideo(1990, 10);  // the reference has pictures: sound alone is no movie
    const std::string printed = printedBy([&] { EXPECT_TRUE(movie.dump()); });
    EXPECT_EQ(printed, "QTAddSamples error: invalid size (0)\nQTAddSamples error: invalid size (0)\n");
    EXPECT_EQ(movie.clipFile->audioTracks[0]->sampleCount, 0u);
    // The raw stream holds the first track's sound, here none: never both
    // tracks' bytes mixed.
    ASSERT_TRUE(movie.finishRawStreams(true));
    EXPECT_EQ(readFile<std::string>(raw).size(), 0u);
}

// A track without a sample format opens in no player: found samples of a kind
// whose codec nothing gave fail the run with one ERROR line and no movie.
TEST(SampleDump, FoundSamplesWithoutACodecFailTheRunAndWriteNothing)
{
    struct Case {
        const char* kind;
        bool video;
    };
    for (const Case& c : {Case{"video", true}, Case{"audio", false}}) {
        WrittenMovie written;
        written.setInput(patternBytes(2000));
        OutputMovie& movie = *written.movie;
        const std::string out = written.scratch.file("out.mov");
        movie.setOutputFile(out);
        (c.video ? movie.video.codec : movie.audio.codec).clear();
        written.addVideo(0, 500);
        written.addAudio(500, 400);
        EXPECT_FALSE(movie.dump()) << c.kind;
        EXPECT_TRUE(movie.outputFailed()) << c.kind;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.kind;
        const std::string kind = c.kind;
        EXPECT_EQ(written.log.linesStartingWith("[ERROR] "),
                  std::vector<std::string>{"[ERROR] no " + kind + " codec to write the " + kind +
                                           " samples found with (option -ref names a reference movie that has one)"});
    }
}
