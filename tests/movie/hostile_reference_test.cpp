// References whose tables lie, as a damaged input serving as its own
// reference may: every walk stays within the tables and the file.

#include "core/temp_directory.h"
#include "crafted_movie.h"
#include "movie/RefFile.h"
#include "movie_test_support.h"

#include <gmock/gmock.h>

using crafted::mdatStart;

namespace {

constexpr std::size_t mdatBytes = 4000;

struct Built {
    ScratchDirectory directory;
    std::unique_ptr<RefFile> ref;
    std::uint64_t fileSize = 0;
};

std::unique_ptr<Built> analysed(const std::vector<crafted::Track>& tracks)
{
    auto built = std::make_unique<Built>();
    const auto bytes = crafted::movie(tracks, mdatBytes);
    built->fileSize = bytes.size();
    built->ref = std::make_unique<RefFile>(built->directory.write("crafted.mov", bytes), false);
    EXPECT_TRUE(built->ref->isOpen());
    built->ref->analyseChunks();
    built->ref->collectSamples();
    return built;
}

std::uint64_t bytesOf(const std::vector<Sample>& samples)
{
    std::uint64_t total = 0;
    for (const Sample& s : samples) total += s.size;
    return total;
}

crafted::Track video(std::vector<std::uint32_t> sizes, std::vector<std::uint64_t> offsets, std::uint32_t perChunk)
{
    crafted::Track t;
    t.runs = {{1, perChunk}};
    t.sampleCount = static_cast<std::uint32_t>(sizes.size());
    t.sizes = std::move(sizes);
    t.chunkOffsets = std::move(offsets);
    return t;
}

crafted::Track pcm(std::uint32_t sampleCount, std::vector<std::uint64_t> offsets, std::uint32_t perChunk)
{
    crafted::Track t;
    t.handler = "soun";
    t.format = "twos";
    t.timescale = 48000;
    t.sampleDuration = 1;
    t.runs = {{1, perChunk}};
    t.fixedSampleSize = 4;
    t.sampleCount = sampleCount;
    t.chunkOffsets = std::move(offsets);
    return t;
}

}  // namespace

// A plain layout first, so that the hostile cases below are known to go
// through the same reader: V A V A, all chunks back to back.
TEST(MovieHostileReference, PlainInterleaveIsCountedChunkByChunk)
{
    LogCapture log(Logger::INFO);
    const auto built = analysed({video({100, 200, 300, 400}, {mdatStart, mdatStart + 700}, 2),
                                 pcm(100, {mdatStart + 300, mdatStart + 1400}, 50)});
    const RefFile& ref = *built->ref;
    EXPECT_EQ(ref.getVideoSampleSizeMax(), 400u);
    EXPECT_EQ(ref.getVideoSampleSizeMin(), 100u);
    EXPECT_EQ(ref.getVideoSamplesPerChunk(), 2);
    EXPECT_EQ(ref.getVideoChunksStopGap(), 0);
    EXPECT_EQ(ref.getAudioChunkSize(), 200);
    EXPECT_EQ(ref.getAudioChunksSizeAll(), 200);
    EXPECT_EQ(ref.getAudioSamplesPerChunk(), 50);
    // The last audio chunk has nothing after it: its stop gap is not known.
    EXPECT_EQ(ref.getAudioChunksStopGap(), 0);
    EXPECT_EQ(ref.getAudioParams().dataStart, 0x5A);
    EXPECT_EQ(ref.getVideoSamples().size(), 4u);
    EXPECT_THAT(ref.getAudioSamples(), ::testing::ElementsAre(Sample(mdatStart + 300, 200, 0, 0),
                                                              Sample(mdatStart + 1400, 200, 0, 0)));
    // The group of a video and an audio chunk closes at the next video chunk.
    EXPECT_THAT(log.text(), ::testing::HasSubstr("alltrksz=     500  track=1 (soun)"));
    EXPECT_THAT(log.text(), ::testing::HasSubstr("avail=    none  stopgap=    none"));
}

TEST(MovieHostileReference, HugeSamplesPerChunkStopsAtTheTablesAndTheFile)
{
    LogCapture log(Logger::INFO);
    const auto built = analysed({video({100, 200, 300}, {mdatStart}, 0xFFFFFFFF),
                                 pcm(0xFFFFFFFF, {mdatStart + 600, mdatStart + 1000}, 0xFFFFFFFF)});
    const RefFile& ref = *built->ref;
    EXPECT_EQ(ref.getVideoSamplesPerChunk(), 3);
    // The first audio chunk ends at the second; the last one at the file's end.
    EXPECT_EQ(ref.getAudioChunkSize(), static_cast<std::int32_t>((built->fileSize - mdatStart - 1000) / 4 * 4));
    EXPECT_EQ(ref.getVideoSamples().size(), 3u);
    EXPECT_LE(bytesOf(ref.getAudioSamples()), built->fileSize);
}

TEST(MovieHostileReference, SizeTableClaimingFourBillionEntriesHoldsWhatIsThere)
{
    LogCapture log(Logger::INFO);
    crafted::Track lying = video({100, 200, 300}, {mdatStart, mdatStart + 2000}, 0xFFFFFFFF);
    lying.sampleCount = 0xFFFFFFFF;
    const auto built = analysed({lying});
    const RefFile& ref = *built->ref;
    EXPECT_EQ(ref.getVideoSampleSizeMax(), 300u);
    EXPECT_EQ(ref.getVideoSamplesPerChunk(), 3);
    EXPECT_EQ(ref.getVideoSamples().size(), 3u);
    EXPECT_EQ(ref.getAudioChunksSizeAll(), 96200);
}

TEST(MovieHostileReference, ChunksPastTheEndCountNothingAndReadNothing)
{
    LogCapture log(Logger::DEBUG);
    const auto built = analysed({video({100, 200}, {UINT64_MAX - 8, 1ull << 63}, 1),
                                 pcm(0xFFFFFFFF, {0xFFFFFFF0, UINT64_MAX}, 0xFFFFFFFF)});
    const RefFile& ref = *built->ref;
    EXPECT_EQ(ref.getVideoSampleSizeMax(), 0u);
    EXPECT_EQ(ref.getVideoSamplesPerChunk(), 0);
    EXPECT_EQ(ref.getAudioChunkSize(), 0);
    EXPECT_EQ(ref.getAudioParams().dataStart, 0);
    EXPECT_TRUE(ref.getVideoSamples().empty());
    EXPECT_TRUE(ref.getAudioSamples().empty());
    // The chunk listing is the log: it shows the chunk's end as the table gives it, not wrapped.
    EXPECT_THAT(log.text(), ::testing::HasSubstr("stop=18446744073709551615"));
}

// Per-sample sizes and uniform ones overlapping in one chunk: listed samples
// never hold more bytes than the file.
TEST(MovieHostileReference, OverlappingChunksListNoMoreBytesThanTheFile)
{
    LogCapture log(Logger::INFO);
    std::vector<std::uint64_t> sameOffset(1000, mdatStart);
    const auto built = analysed({pcm(0xFFFFFFFF, sameOffset, 1000)});
    EXPECT_LE(bytesOf(built->ref->getAudioSamples()), built->fileSize);
    EXPECT_THAT(log.text(), ::testing::HasSubstr("list ends here"));
}

TEST(MovieHostileReference, ZeroSamplesPerChunkEndsTheWalks)
{
    LogCapture log(Logger::INFO);
    const auto built = analysed({video({100, 200, 300}, {mdatStart, mdatStart + 100, mdatStart + 300}, 0)});
    const RefFile& ref = *built->ref;
    EXPECT_EQ(ref.getVideoSamplesPerChunk(), 1);
    EXPECT_EQ(ref.getVideoSampleSizeMax(), 300u);
    EXPECT_TRUE(ref.getVideoSamples().empty());
}

// One chunk per sample over a long recording: the lists are built in one pass
// over the tables, not by placing every sample from the first chunk on.
TEST(MovieHostileReference, LongRecordingIsListedInOnePass)
{
    LogCapture log(Logger::WARNING);
    constexpr std::uint32_t samples = 100000;
    crafted::Track t;
    t.runs = {{1, 1}};
    t.sampleCount = samples;
    for (std::uint32_t i = 0; i < samples; ++i) {
        t.sizes.push_back(1);
        t.chunkOffsets.push_back(mdatStart + i);
    }
    ScratchDirectory directory;
    auto ref = std::make_unique<RefFile>(directory.write("long.mov", crafted::movie({t}, samples)), false);
    ref->collectSamples();
    ASSERT_EQ(ref->getVideoSamples().size(), samples);
    EXPECT_EQ(ref->getVideoSamples().back(), Sample(mdatStart + samples - 1, 1, 1, 0));
}

// A size table that claims millions of 1-byte samples, all of them inside the
// file: the list stops at its cap with one WARNING, so it costs the memory of
// a long real recording at most.
TEST(MovieHostileReference, MillionsOfTinySamplesAreListedUpToTheCap)
{
    LogCapture log(Logger::WARNING);
    constexpr std::uint32_t claimed = 3000000;
    crafted::Track t;
    t.runs = {{1, claimed}};
    t.fixedSampleSize = 1;
    t.sampleCount = claimed;
    t.chunkOffsets = {mdatStart};
    ScratchDirectory directory;
    auto ref = std::make_unique<RefFile>(directory.write("tiny.mov", crafted::movie({t}, claimed)), false);
    ref->collectSamples();
    ASSERT_EQ(ref->getVideoSamples().size(), 2000000u);
    EXPECT_EQ(ref->getVideoSamples().back(), Sample(mdatStart + 2000000 - 1, 1, 1, 0));
    EXPECT_EQ(log.linesStartingWith("[WARNING] "),
              std::vector<std::string>{"[WARNING] reffile sample list cut at 2000000 samples"});
}
