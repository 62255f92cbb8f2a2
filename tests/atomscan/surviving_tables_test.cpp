// Tracks rebuilt from sample tables found in raw bytes: typed after the
// reference, every untrusted table refused whole when it cannot be genuine,
// and the samples walked once with every chunk checked against the input.

#include "analysers/atoms/SurvivingSamples.h"
#include "analysers/atoms/SurvivingTables.h"
#include "qt/atom_bytes.h"
#include "qt/atom_builder.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qttest;

namespace {

// Reference tracks by handler type, with the codec fields a copy must carry.
class Reference {
public:
    // The position of a handler in the list is the index the lookup answers to. The 0x42 in the
    // SPS and the 0x99 in the esds are marks the tests look for in the rebuilt tracks. One channel
    // of 16 bits makes a PCM frame 2 bytes.
    explicit Reference(const std::vector<std::string>& handlers)
    {
        for (const std::string& handler : handlers) {
            auto track = std::make_unique<QTTrack>();
            track->handlerType = mkfourchar(handler);
            if (handler == "vide") {
                track->format = mkfourchar("avc1");
                track->avcC.spsLength[0] = 3;
                track->avcC.sps[0] = {0, 0, 0x42};
            } else {
                track->format = mkfourchar("twos");
                track->channels = 1;
                track->sampleBits = 16;
                track->esdsLength = 5;
                track->esds = {0, 0, 0, 0, 0x99};
            }
            m_tracks.push_back(std::move(track));
        }
    }
    // An index past the last track gives null, which is how the tests stand for a reference
    // without such a track. The function keeps a pointer to this object, so the Reference must
    // outlive the SurvivingTables that uses it.
    SurvivingTables::ReferenceTrack lookup() const
    {
        return [this](std::uint32_t i) { return i < m_tracks.size() ? m_tracks[i].get() : nullptr; };
    }

private:
    std::vector<std::unique_ptr<QTTrack>> m_tracks;
};

// Builds an input byte by byte and remembers where its tables lie, so a test can announce them as
// a scan would, without searching for them. Bytes appended with `add` are never announced.
struct Placed {
    Bytes bytes;
    std::vector<std::int64_t> tableOffsets;  // of the atoms appended with `table`
    std::vector<std::string> tableTypes;

    std::uint32_t here() const { return static_cast<std::uint32_t>(bytes.size()); }
    void add(const Bytes& more) { bytes = bytes + more; }
    void table(const Bytes& atomBytes)
    {
        // The offset has to be taken before the atom is appended, and the type is read from the
        // atom's own bytes 4 to 7, so neither can disagree with what is in the file.
        tableOffsets.push_back(static_cast<std::int64_t>(bytes.size()));
        tableTypes.emplace_back(atomBytes.begin() + 4, atomBytes.begin() + 8);
        add(atomBytes);
    }
    void feed(SurvivingTables& tables) const
    {
        for (std::size_t i = 0; i < tableOffsets.size(); ++i) tables.addTable(tableOffsets[i], tableTypes[i]);
    }
};

struct Walked {
    std::vector<std::pair<std::uint64_t, std::int32_t>> video, audio;
    std::vector<std::int32_t> audioTracks;  // of each audio sample
};

// Collects what walkSurvivingSamples reports as (offset, size) pairs. `shift` is added to the
// stored chunk offsets, and `inputSize` is the limit the chunks are checked against, so a caller
// that shifts must raise the limit too.
Walked walk(const QTFile& model, std::uint64_t shift, std::uint64_t inputSize)
{
    Walked walked;
    walkSurvivingSamples(model, shift, inputSize,
                         {[&](std::uint64_t o, std::int32_t s, std::int32_t, bool) { walked.video.emplace_back(o, s); },
                          [&](std::uint64_t o, std::int32_t s, std::int32_t track) {
                              walked.audio.emplace_back(o, s);
                              walked.audioTracks.push_back(track);
                          },
                          {}});
    return walked;
}

using Samples = std::vector<std::pair<std::uint64_t, std::int32_t>>;

// A movie's media data (three video samples, one 2048-byte PCM chunk) and
// then its tables, video track first.
Placed twoTrackMovie()
{
    // Video data lies at 16 to 75 and audio from 76. The first video chunk holds two samples, 10 +
    // 20 bytes, which puts the second chunk at 16 + 30 = 46 with the 30-byte sample. The audio is
    // 1024 frames stored with a size of 1, and fills 2048 bytes only at 2 bytes a frame.
    Placed movie;
    movie.add(zeros(16));
    const std::uint32_t video = movie.here();
    movie.add(Bytes(60, 0x11));
    const std::uint32_t audio = movie.here();
    movie.add(Bytes(2048, 0x22));
    movie.table(stsc({{1, 2}, {2, 1}}));
    movie.table(stsz({10, 20, 30}));
    movie.table(stco({video, video + 30}));
    movie.table(stsc({{1, 1024}}));
    movie.table(stsz(1, {}, 1024));
    movie.table(stco({audio}));
    return movie;
}

}  // namespace

TEST(SurvivingTables, TracksAreTypedAfterTheReferenceAndWalkedChunkByChunk)
{
    const Placed movie = twoTrackMovie();
    const TempFile file(movie.bytes);
    const Reference reference({"vide", "soun"});
    LogCapture log;
    // The log capture is set up before the tables object so that messages from its constructor are
    // caught as well.
    SurvivingTables tables(file.path(), reference.lookup());
    tables.startMovie(-1);
    movie.feed(tables);

    EXPECT_TRUE(log.at(Logger::ERROR).empty());
    const SurvivingTables::Model model = tables.modelToRebuild();
    ASSERT_NE(model.file, nullptr);
    ASSERT_EQ(model.file->trackCount, 2u);
    ASSERT_NE(model.file->videoTrack, nullptr);
    // The start given to startMovie comes back with the model, here the -1 from above.
    EXPECT_EQ(model.movieStart, -1);
    const QTTrack& video = *model.file->videoTrack;
    EXPECT_TRUE(fourchareq(video.format, "avc1"));
    EXPECT_EQ(video.avcC.sps[0][2], 0x42);
    ASSERT_EQ(model.file->audioTrackCount, 1u);
    const QTTrack& audio = *model.file->audioTracks[0];
    EXPECT_EQ(audio.esds[4], 0x99);
    EXPECT_EQ(audio.fixedSampleSize, 2u) << "a stored 1 counts one frame of the reference's channels";

    const Walked walked = walk(*model.file, 0, movie.bytes.size());
    EXPECT_EQ(walked.video, (Samples{{16, 10}, {26, 20}, {46, 30}}));
    // The PCM chunk arrives as one sample of 1024 * 2 = 2048 bytes, not as 1024 separate frames.
    EXPECT_EQ(walked.audio, (Samples{{76, 2048}}));
    EXPECT_EQ(walked.audioTracks, std::vector<std::int32_t>{0});

    // Moved by where the movie begins, beyond 4 GiB too.
    const std::uint64_t far = 5ull << 30;
    // 5 GiB does not fit in 32 bits, so a sum cut to that width would land at 1 GiB + 16 for the
    // first sample. The input size grows by the same amount, or the chunks would count as lying
    // outside it.
    const Walked shifted = walk(*model.file, far, far + movie.bytes.size());
    EXPECT_EQ(shifted.video.front(), (std::pair<std::uint64_t, std::int32_t>{far + 16, 10}));
    EXPECT_EQ(shifted.audio, (Samples{{far + 76, 2048}}));
}

TEST(SurvivingTables, HostileTablesAreRefusedWhole)
{
    struct Case {
        const char* name;
        Bytes table;
    };
    // Several cases begin with a good entry, such as {1, 4} before {3, 0}, to show that nothing
    // before the bad entry is kept. A size of 12 covers only the header, version and flags,
    // leaving the entry count outside the atom.
    const std::vector<Case> cases = {
        {"count of 0xFFFFFFFF in a short atom", fullAtom("stco", 0, be32(0xFFFFFFFF) + be32(100))},
        {"sizes count of 0xFFFFFFFF", fullAtom("stsz", 0, be32(0) + be32(0xFFFFFFFF) + be32(5))},
        {"no entries", stco({})},
        {"samples per chunk 0", stsc({{1, 0}})},
        {"samples per chunk 0 later on", stsc({{1, 4}, {3, 0}})},
        {"first chunks not increasing", stsc({{1, 4}, {5, 2}, {5, 1}})},
        {"first chunk 0", stsc({{0, 4}})},
        {"size past the end of the file", atomSized(0x7FFFFFF0, "stco", u8(0) + zeros(3) + be32(1) + be32(8))},
        {"size of 1 with a 64-bit size past the end", be32(1) + text("stco") + be64(0xFFFFFFFFFFFFull) + be32(1)},
        {"size below the header", atomSized(12, "stco", u8(0) + zeros(3) + be32(1) + be32(8))},
        {"version the writers never use", fullAtom("stco", 1, be32(1) + be32(8))},
        {"flags set", atom("stco", Bytes{0, 0, 0, 1} + be32(1) + be32(8))},
    };
    const Reference reference({"vide"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes on either side put the table at offset 40 and not at the start, and give a
        // read just past the atom real bytes to find, so the end of the file is not what stops it.
        const Bytes bytes = zeros(40) + c.table + zeros(8);
        const TempFile file(bytes);
        LogCapture log;
        SurvivingTables tables(file.path(), reference.lookup());
        tables.addTable(40, std::string(c.table.begin() + 4, c.table.begin() + 8));
        // The whole log is compared, so a table has to be refused with exactly one message.
        EXPECT_EQ(log.at(Logger::ERROR), std::vector<std::string>{"parse failed - invalid atom data"});
        const SurvivingTables::Model model = tables.modelToRebuild();
        EXPECT_EQ(model.file, nullptr);
    }
}

TEST(SurvivingTables, ChunksThatCannotLieInsideTheInputAreRefused)
{
    Placed movie;
    movie.add(zeros(16));
    movie.add(Bytes(30, 0x11));
    movie.table(stsc({{1, 1}}));
    movie.table(stsz({10, 10, 10, 10}));
    // One 10-byte sample per chunk. The chunks at 16 and 26 fit, while 0xFFFFFFF0 and 100000 lie
    // far beyond this small file. The good chunk at 26 follows a refused one, so a refusal must
    // not end the walk. Both refusals are counted in a single message.
    movie.table(stco({16, 0xFFFFFFF0, 26, 100000}));
    const TempFile file(movie.bytes);
    const Reference reference({"vide"});
    LogCapture log;
    SurvivingTables tables(file.path(), reference.lookup());
    movie.feed(tables);
    const SurvivingTables::Model model = tables.modelToRebuild();
    ASSERT_NE(model.file, nullptr);
    const Walked walked = walk(*model.file, 0, movie.bytes.size());
    EXPECT_EQ(walked.video, (Samples{{16, 10}, {26, 10}}));
    EXPECT_EQ(log.at(Logger::ERROR), std::vector<std::string>{"QT chunks outside the input refused: 2"});

    // Uniform-size chunks whose product passes 32 bits.
    const TempFile pcmFile(zeros(64));
    QTFile* pcmModel = QTOpen(pcmFile.path(), 0, false);
    ASSERT_NE(pcmModel, nullptr);
    pcmModel->audioTracks[pcmModel->audioTrackCount++] = pcmModel->addTrack();
    // 4 bytes times 0x80000000 samples is 0x200000000, whose low 32 bits are zero. A 32-bit
    // product would make the chunk look empty and seem to fit into the 64 bytes.
    pcmModel->audioTracks[0]->fixedSampleSize = 4;
    *growStsc(pcmModel->audioTracks[0]) = {1, 0x80000000, 1};
    *growStco(pcmModel->audioTracks[0]) = 16;
    EXPECT_TRUE(walk(*pcmModel, 0, 64).audio.empty());
    // QTOpen hands out a plain pointer, so the model has to be closed by hand.
    QTClose(pcmModel);
}

// Only one video track exists in the reference, so the second stsc has nothing to be typed after.
// The error is expected once: the stsz and stco behind it are dropped without another message. Had
// they been appended to the first track, it would hold 5 sizes and 3 chunks instead of 3 and 1.
TEST(SurvivingTables, AfterNoSuchTrackLaterTablesAreDroppedNotAppended)
{
    Placed movie;
    movie.add(zeros(16));
    movie.add(Bytes(60, 0x11));
    movie.table(stsc({{1, 3}}));
    movie.table(stsz({10, 20, 30}));
    movie.table(stco({16}));
    // A second set of tables for which the reference has no track.
    movie.table(stsc({{1, 1}}));
    movie.table(stsz({5, 5}));
    movie.table(stco({20, 25}));
    const TempFile file(movie.bytes);
    const Reference reference({"vide"});
    LogCapture log;
    SurvivingTables tables(file.path(), reference.lookup());
    movie.feed(tables);
    EXPECT_EQ(log.at(Logger::ERROR), std::vector<std::string>{"no such track"});
    const SurvivingTables::Model model = tables.modelToRebuild();
    ASSERT_NE(model.file, nullptr);
    EXPECT_EQ(model.file->trackCount, 1u);
    const QTTrack& video = *model.file->videoTrack;
    EXPECT_EQ(video.stszCount, 3u);
    EXPECT_EQ(video.stcoCount, 1u);
    EXPECT_EQ(walk(*model.file, 0, movie.bytes.size()).video, (Samples{{16, 10}, {26, 20}, {46, 30}}));
}

TEST(SurvivingTables, EachMovieHasItsOwnModelAndTheLastWalkableOneIsRebuilt)
{
    // Movie A's tables at 0, then movie B from 5000 with complete or partial
    // tables of its own.
    for (const bool secondComplete : {true, false}) {
        SCOPED_TRACE(secondComplete);
        Placed bytes = twoTrackMovie();
        const std::int64_t secondStart = 5000;
        // Pads with zeros so that the second movie begins at exactly 5000. The first movie must
        // stay shorter than that, or the unsigned subtraction would wrap to a huge count.
        bytes.add(zeros(static_cast<std::size_t>(secondStart) - bytes.bytes.size()));
        bytes.add(Bytes(40, 0x33));
        bytes.table(stsc({{1, 4}}));
        if (secondComplete) {
            bytes.table(stsz({10, 10, 10, 10}));
            bytes.table(stco({8}));  // B's data, counted from B's ftyp
        }
        const TempFile file(bytes.bytes);
        const Reference reference({"vide", "soun"});
        LogCapture log;
        SurvivingTables tables(file.path(), reference.lookup());
        tables.startMovie(0);
        // twoTrackMovie places six tables, three for each track. The new movie has to be announced
        // before the seventh, or that table would be counted to the first movie.
        const std::size_t firstMovieTables = 6;
        for (std::size_t i = 0; i < bytes.tableOffsets.size(); ++i) {
            if (i == firstMovieTables) tables.startMovie(secondStart);
            tables.addTable(bytes.tableOffsets[i], bytes.tableTypes[i]);
        }
        const SurvivingTables::Model model = tables.modelToRebuild();
        ASSERT_NE(model.file, nullptr);
        // With only its stsc, the second movie has neither sizes nor chunk offsets to walk, so the
        // first one is rebuilt, with start 0 and 3 video samples. When complete, the later movie
        // wins, with start 5000 and 4 samples. An incomplete movie is not logged as an error.
        EXPECT_EQ(model.movieStart, secondComplete ? secondStart : 0);
        EXPECT_EQ(model.file->videoTrack->stszCount, secondComplete ? 4u : 3u);
        EXPECT_TRUE(log.at(Logger::ERROR).empty());
    }
}
