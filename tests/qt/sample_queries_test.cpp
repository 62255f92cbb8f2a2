/*
 * Checks the sample queries on track records whose tables are filled in memory, with no movie
 * bytes parsed. Each TableTrack owns a file record, adds a track to it and appends runs, chunk
 * offsets and sizes; the tests then ask for offsets, sizes and rates. Samples and chunks count
 * from 1, and a query outside the tables answers 0. The hostile cases use counts near the 32-bit
 * limit, where sums could wrap or loops run for billions of steps.
 */
#include "atom_builder.h"
#include "qt/sample_queries.h"

#include <gtest/gtest.h>

using namespace qttest;

namespace {
// A track record with the given tables, built through the table growers.
struct TableTrack {
    // Runs are pairs of first chunk and samples per chunk. A fixedSize other than 0 gives samples
    // one common size, so the size list can stay empty.
    TableTrack(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs,
               const std::vector<std::uint64_t>& chunks, const std::vector<std::uint32_t>& sizes,
               std::uint32_t fixedSize = 0)
        : file(std::make_unique<QTFile>("t", nullptr, 'r', 0)), track(file->addTrack())
    {
        for (auto [first, perChunk] : runs) *growStsc(track) = {first, perChunk, 1};
        for (auto offset : chunks) *growStco(track) = offset;
        for (auto size : sizes) *growStsz(track) = size;
        track->fixedSampleSize = fixedSize;
    }
    // Offsets are passed as unsigned 32-bit patterns, so a negative one has to be cast by the
    // caller.
    void composition(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs)
    {
        for (auto [count, offset] : runs) *growCtts(track) = {count, offset};
    }
    // Must be declared before track: members are initialised in this order, and track comes from
    // file->addTrack(). The file has to outlive each use of the pointer.
    std::unique_ptr<QTFile> file;
    QTTrack* track;
};
}  // namespace

TEST(QtSampleQueries, OffsetsFollowTheSampleToChunkRuns)
{
    std::vector<std::uint32_t> sizes = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    // Chunks 1 and 2 hold three samples each, chunks 3 and 4 two each, which makes ten. Sample 6
    // is the third in chunk 2, so its offset is 2000 plus the sizes of samples 4 and 5: 2027.
    TableTrack t({{1, 3}, {3, 2}}, {1000, 2000, 3000, 4000}, sizes);
    struct Case {
        std::uint32_t sample;
        std::uint64_t offset;
    };
    for (const Case& c : {Case{1, 1000}, Case{3, 1000 + 10 + 11}, Case{4, 2000}, Case{6, 2000 + 13 + 14},
                          Case{7, 3000}, Case{8, 3000 + 16}, Case{9, 4000}, Case{10, 4000 + 18}, Case{11, 0},
                          Case{0, 0}}) {
        EXPECT_EQ(QTGetSampleOffset(t.track, c.sample), c.offset) << c.sample;
    }
    EXPECT_EQ(QTGetSampleSize(t.track, 10), 19u);
    EXPECT_EQ(QTGetSampleSize(t.track, 11), 0u);
    EXPECT_EQ(QTGetSampleSize(t.track, 0), 0u);
    EXPECT_EQ(QTGetSamplesPerChunk(t.track, 2), 3u);
    EXPECT_EQ(QTGetSamplesPerChunk(t.track, 4), 2u);
    EXPECT_EQ(QTGetSamplesPerChunk(t.track, 0), 0u);
    EXPECT_EQ(QTGetSamplesPerChunk(t.track, 5), 0u);
    EXPECT_EQ(QTGetChunkSize(t.track, 3), 16u + 17);
    EXPECT_EQ(QTGetChunkSize(t.track, 5), 0u);
}

TEST(QtSampleQueries, UniformSizeGivesEverySampleTheSameSize)
{
    TableTrack t({{1, 1024}}, {500, 9000}, {}, 4);
    // The size is uniform, so even a sample far beyond the 2048 in the chunks gets it.
    EXPECT_EQ(QTGetSampleSize(t.track, 77777), 4u);
    EXPECT_EQ(QTGetSampleOffset(t.track, 3), 500u + 8);
    // Chunk 1 ends with sample 1024, so 1026 is the second sample of chunk 2.
    EXPECT_EQ(QTGetSampleOffset(t.track, 1026), 9000u + 4);
}

TEST(QtSampleQueries, AMissingPredecessorSizeGivesNoOffset)
{
    TableTrack t({{1, 5}}, {100}, {7, 7});
    // Sample 3 has no size of its own, but its offset needs just those of samples 1 and 2: 100 + 7
    // + 7. Sample 4 would need the missing one.
    EXPECT_EQ(QTGetSampleOffset(t.track, 3), 114u);
    EXPECT_EQ(QTGetSampleOffset(t.track, 4), 0u);
}

TEST(QtSampleQueries, HostileRunsEndTheWalkWithNotFound)
{
    // A run of empty chunks with no later entry taking over.
    TableTrack empty({{1, 0}}, {100, 200, 300}, {1, 2, 3});
    EXPECT_EQ(QTGetSampleOffset(empty.track, 1), 0u);
    // An empty run that a later entry ends still lets later samples be found.
    TableTrack takeOver({{1, 0}, {3, 2}}, {100, 200, 300}, {1, 2, 3});
    // Chunks 1 and 2 are empty, so sample 1 starts chunk 3 at 300 and sample 2 follows its one
    // byte.
    EXPECT_EQ(QTGetSampleOffset(takeOver.track, 2), 301u);
    // Runs whose first chunk lies past the chunk table.
    TableTrack far({{4000000000u, 4000000000u}}, {100}, {1});
    EXPECT_EQ(QTGetSampleOffset(far.track, 4294967295u), 0u);
    // Sample counts that would wrap 32 bits.
    TableTrack huge({{1, 4294967295u}, {2, 4294967295u}}, {100, 200}, {}, 1);
    // The sample is the last one in chunk 1, with 4294967294 one-byte samples before it; the sum
    // needs 64 bits.
    EXPECT_EQ(QTGetSampleOffset(huge.track, 4294967295u), std::uint64_t{100} + 4294967294u);
    EXPECT_EQ(QTGetChunkSize(huge.track, 2), 4294967295u);
    // A run of 4G samples of which the size table holds two.
    TableTrack longRun({{1, 1}, {2, 4294967295u}}, {100, 200}, {5, 6, 7});
    // Chunk 2 starts with sample 2, so the sum is 6 + 7 and ends with the size table, not after
    // 4294967295 steps.
    EXPECT_EQ(QTGetChunkSize(longRun.track, 2), 6u + 7);
    EXPECT_EQ(QTFindStscEntry(nullptr, 1), nullptr);
    EXPECT_EQ(QTGetSampleOffset(nullptr, 1), 0u);
}

TEST(QtSampleQueries, CompositionOffsetsComeFromTheCoveringRun)
{
    TableTrack t({}, {}, {});
    t.composition({{2, 1000}, {1, 0}});
    struct Case {
        std::int32_t sample;
        std::int32_t offset;
    };
    // Sample 3 has a stored offset of 0, while 4, 0 and -5 lie in no run; the result does not tell
    // these apart.
    for (const Case& c : {Case{1, 1000}, Case{2, 1000}, Case{3, 0}, Case{4, 0}, Case{0, 0}, Case{-5, 0}})
        EXPECT_EQ(QTGetSampleCompositionOffset(t.track, c.sample), c.offset) << c.sample;

    TableTrack negative({}, {}, {});
    // The second run ends at sample 1 + 4294967295, which is 0 in 32 bits. A wrapped sum would
    // pass over that run and return 6 in place of 5.
    negative.composition({{1, static_cast<std::uint32_t>(-1000)}, {0xFFFFFFFF, 5}, {0xFFFFFFFF, 6}});
    EXPECT_EQ(QTGetSampleCompositionOffset(negative.track, 1), -1000);
    EXPECT_EQ(QTGetSampleCompositionOffset(negative.track, 2147483647), 5);
}

TEST(QtSampleQueries, FrameRateIsTimeScaleOverSampleDuration)
{
    TableTrack t({}, {}, {});
    t.track->mediaTimescale = 30000;
    t.track->sampleDuration = 1001;
    EXPECT_NEAR(QTGetTrackFps(t.track), 29.97, 0.001);
    t.track->sampleDuration = 0;
    // With no duration the answer is the time scale itself, as if the duration were 1, and not a
    // division by zero.
    EXPECT_EQ(QTGetTrackFps(t.track), 30000.0);
}
