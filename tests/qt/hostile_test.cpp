// Hostile movies open, walk, dump and answer queries without any sanitizer
// report, without allocating more than their bytes can hold and without
// leaving the reader in a nesting level.

#include "atom_builder.h"
#include "hostile_corpus.h"
#include "qt/dump.h"
#include "qt/read.h"
#include "qt/sample_queries.h"
#include "support/file_bytes.h"
#include "support/fixture_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace qttest;

namespace {

// Caps the number of samples asked about, because a hostile track can claim billions; the chunk
// cap below does the same for chunks.
constexpr std::uint32_t kQueriedSamples = 3000;
constexpr std::uint32_t kQueriedChunks = 200;

// A table never holds more room than its atom's bytes could fill, plus one
// growth step.
void expectBoundedTables(const QTTrack& t, std::size_t fileSize)
{
    // The bound takes the size of the whole file, which no atom inside can exceed. For 12-byte
    // entries a 1200-byte file allows 100 entries plus QT_TABLE_GROWTH.
    auto bound = [&](std::size_t entrySize) { return fileSize / entrySize + QT_TABLE_GROWTH; };
    EXPECT_LE(t.stszCapacity, bound(4));
    EXPECT_LE(t.stcoCapacity, bound(4));
    EXPECT_LE(t.stscCapacity, bound(12));
    EXPECT_LE(t.sttsCapacity, bound(8));
    EXPECT_LE(t.cttsCapacity, bound(8));
    EXPECT_LE(t.elstCapacity, bound(12));
    EXPECT_LE(t.stszCount, t.stszCapacity);
    EXPECT_LE(t.damr.size, QT_RAW_ATOM_MAX);
    EXPECT_LE(t.esdsLength, QT_ESDS_SLOT);
    EXPECT_LE(t.esDescriptor.decSpecificInfoLength, QT_DEC_INFO_SLOT);
    EXPECT_LE(t.avcC.ppsCount, QT_MAX_PPS);
    EXPECT_LE(t.hvcC.arrayCount, QT_MAX_HEVC_ARRAYS);
    // Slots are checked up to the limit, not up to the stored count, so a bad length left in an
    // uncounted slot shows too.
    for (std::uint32_t i = 0; i < QT_MAX_SPS; ++i) EXPECT_LE(t.avcC.spsLength[i], QT_SPS_SLOT);
    for (std::uint32_t i = 0; i < QT_MAX_PPS; ++i) EXPECT_LE(t.avcC.ppsLength[i], QT_PPS_SLOT);
    for (std::uint32_t i = 0; i < QT_MAX_HEVC_ARRAYS; ++i) {
        EXPECT_LE(t.hvcC.nalCount[i], QT_MAX_HEVC_UNITS);
        for (std::uint32_t j = 0; j < QT_MAX_HEVC_UNITS; ++j) EXPECT_LE(t.hvcC.nalLength[i][j], QT_HEVC_UNIT_SLOT);
    }
}

// The results are dropped on purpose: the calls themselves are the test, since a read outside a
// table shows up as a sanitizer report.
void queryEverything(const QTTrack* t)
{
    std::uint32_t samples = std::min(t->sampleCount, kQueriedSamples);
    // Sample numbers start at 1, so the loop also asks for 0 and, when the count is under the cap,
    // for one past the end: 3 samples give queries 0 to 4.
    for (std::uint32_t s = 0; s <= samples + 1; ++s) {
        QTGetSampleOffset(t, s);
        QTGetSampleSize(t, s);
        QTGetSampleCompositionOffset(t, static_cast<std::int32_t>(s));
    }
    // The loop stops near the cap, so the largest numbers are asked for apart. The composition
    // query takes a signed sample number, hence INT32_MAX.
    QTGetSampleOffset(t, UINT32_MAX);
    QTGetSampleCompositionOffset(t, INT32_MAX);
    std::uint32_t chunks = std::min(t->stcoCount, kQueriedChunks);
    for (std::uint32_t c = 0; c <= chunks + 1; ++c) {
        QTGetSamplesPerChunk(t, c);
        QTGetChunkSize(t, c);
    }
    QTGetTrackFps(t);
}

// Opens with table dump lines on, dumps the summary and queries every track.
void survives(const HostileCase& c)
{
    SCOPED_TRACE(c.name);
    TempFile temp(c.bytes);
    testing::internal::CaptureStdout();
    QTFile* file = QTOpen(temp.path(), QT_DUMP_HEADERS | QT_DUMP_TABLES, true);
    QTDump(file);
    // The capture has to end before the first ASSERT, which may return early and would leave
    // stdout captured for the next case.
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->level, -1);
    EXPECT_LE(file->trackCount, QT_MAX_TRACKS);
    EXPECT_LE(file->ftyp.brandCount, QT_MAX_BRANDS);
    for (std::uint32_t i = 0; i < file->trackCount; ++i) {
        expectBoundedTables(file->tracks[i], c.bytes.size());
        queryEverything(&file->tracks[i]);
    }
    // The checks since the null test use EXPECT, which does not return, so a case that breaks a
    // bound still closes its file.
    QTClose(file);
}

}  // namespace

TEST(QtHostile, GeneratedCorpusSurvives)
{
    std::vector<HostileCase> corpus = hostileCorpus();
    // Without this floor a generator that returned few or no cases would let the loop pass while
    // testing next to nothing.
    ASSERT_GT(corpus.size(), 40u);
    for (const HostileCase& c : corpus) survives(c);
}

TEST(QtHostile, LiesAreBoundedAsDecided)
{
    // Builds the corpus anew on each call and returns a copy of the bytes, as the corpus is gone
    // when the call ends. An unknown name records a failure and gives empty bytes.
    auto find = [](const std::string& name) {
        for (const HostileCase& c : hostileCorpus())
            if (c.name == name) return c.bytes;
        ADD_FAILURE() << name;
        return Bytes{};
    };
    QTFilePtr file = openBytes(find("stsz_count_max"));
    EXPECT_EQ(file->tracks[0].stszCount, 2u);
    EXPECT_EQ(file->tracks[0].sampleCount, 2u);
    file = openBytes(find("avcC_255_pps"));
    EXPECT_EQ(file->tracks[0].avcC.ppsCount, QT_MAX_PPS);
    EXPECT_EQ(file->tracks[0].avcC.ppsLength[31], 2u);
    file = openBytes(find("damr_size_4"));
    EXPECT_EQ(file->tracks[0].damr.size, 0u);
    std::string printed;
    file = openBytes(find("nesting_30_deep"), &printed);
    // The whole output is compared, so the message has to appear exactly once and with nothing
    // around it.
    EXPECT_EQ(printed, "parseContainer error: atom level too high\n");
    file = openBytes(find("exsize_wraps"));
    EXPECT_EQ(file->movieTimescale, 0u);  // the wrapping size ends the walk
    EXPECT_EQ(file->moovOffset, 0u);
    file = openBytes(find("child_larger_than_parent"));
    EXPECT_EQ(file->trackCount, 1u);  // cut to its parent, still read
}

class QtHostileCuts : public testing::TestWithParam<std::string> {};

TEST_P(QtHostileCuts, MovieCutAtEveryKibibyteOfItsMovieAtomSurvives)
{
    Bytes bytes = readFile(GetParam());
    ASSERT_FALSE(bytes.empty());
    QTFilePtr whole = openBytes(bytes);
    ASSERT_TRUE(whole);
    // moovOffset lies behind the atom's 8-byte header, so the atom starts 8 bytes earlier. The
    // check keeps that subtraction from wrapping when no movie atom was found and the offset is 0.
    ASSERT_GE(whole->moovOffset, 8u);
    std::vector<HostileCase> cuts = cutsThroughMovieAtom("cut", bytes, whole->moovOffset - 8);
    ASSERT_FALSE(cuts.empty());
    for (const HostileCase& c : cuts) survives(c);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, QtHostileCuts, testing::ValuesIn(testdata::intactMovies()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // A parameter name may hold letters, digits and underscores, so
                             // "a-1.mov" becomes "a_1_mov". Names must also be unique: two
                             // fixtures that differ just in punctuation would clash.
                             std::string name = std::filesystem::path(info.param).filename().string();
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });
