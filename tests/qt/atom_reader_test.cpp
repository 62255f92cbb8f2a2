/*
 * Writes small hand-built movies to disk, lets QTOpen walk them, and checks the offsets, headers
 * and tables left in the QTFile, including what happens with odd sizes, unknown versions and too
 * many entries. openBytes removes its temporary file before returning, so these checks rely on
 * what the open already read. The later tests work closer to the record: one opens without a walk
 * and sets the read position itself, and others build a QTFile with no file behind it to exercise
 * adding tracks and growing tables.
 */
#include "atom_builder.h"

#include <gtest/gtest.h>

using namespace qttest;

namespace {
Bytes mdatOf(std::size_t payload)
{
    return atom("mdat", zeros(payload));
}
// Two sample sizes and one chunk offset, with no sample description. A stszCount of 2 is how other
// tests tell that a track's own tables were reached.
Bytes minimalTrack(std::uint32_t id)
{
    return track(id, "vide", stsz({10, 20}) + stco({100}));
}
}  // namespace

TEST(QtOpen, UnopenableFileIsReportedAndGivesNull)
{
    testing::internal::CaptureStdout();
    // The path contains %s and %n, so the exact comparison below holds only if the message prints
    // the path as data and not as a format string.
    QTFile* file = QTOpen("/nonexistent/dir/%s%n.mov", 1, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "QTOpen: cannot open file: /nonexistent/dir/%s%n.mov\n");
    EXPECT_EQ(file, nullptr);
}

// Both offsets point at the payload, behind the header. The ftyp is 20 bytes, so the media data
// starts at 28; that atom is 108 bytes long, so the movie atom starts at 128 and its payload at
// 136.
TEST(QtOpen, FindsMediaDataAndMovieOffsetsAndFillsTracks)
{
    Bytes ftyp = atom("ftyp", text("qt  ") + be32(0x200) + text("qt  "));
    Bytes bytes = ftyp + mdatOf(100) + atom("moov", mvhd(600, 36000) + minimalTrack(1));
    QTFilePtr file = openBytes(bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->mdatOffset, ftyp.size() + 8);
    EXPECT_EQ(file->moovOffset, ftyp.size() + 108 + 8);
    EXPECT_EQ(file->movieTimescale, 600u);
    EXPECT_EQ(file->movieDuration, 36000u);
    // A level of -1 is the idle state, so the walk has unwound completely.
    EXPECT_EQ(file->level, -1);
    ASSERT_EQ(file->trackCount, 1u);
    EXPECT_EQ(file->videoTrack, &file->tracks[0]);
    EXPECT_EQ(file->tracks[0].stszCount, 2u);
    EXPECT_TRUE(fourchareq(file->ftyp.majorBrand, "qt  "));
    EXPECT_EQ(file->ftyp.brandCount, 1u);
}

// Had the walk gone on, the second header would have left a timescale of 1000 and there would be
// two tracks.
TEST(QtOpen, SecondMovieAtomEndsTheWalk)
{
    Bytes bytes = atom("moov", mvhd(600, 1) + minimalTrack(1)) + atom("moov", mvhd(1000, 2) + minimalTrack(1));
    QTFilePtr file = openBytes(bytes);
    EXPECT_EQ(file->movieTimescale, 600u);
    EXPECT_EQ(file->trackCount, 1u);
}

// A size of zero means that the atom reaches to the end of the file, so the movie atom behind it
// counts as media data and the fields it would fill stay zero.
TEST(QtOpen, MediaDataOfSizeZeroEndsTheTopLevel)
{
    Bytes bytes = atomSized(0, "mdat", zeros(16)) + atom("moov", mvhd(600, 1));
    QTFilePtr file = openBytes(bytes);
    EXPECT_EQ(file->moovOffset, 0u);
    EXPECT_EQ(file->movieTimescale, 0u);
}

TEST(QtOpen, SixtyFourBitSizesAreSteppedOverAndTheirContainersEntered)
{
    Bytes bytes = atom64("mdat", zeros(40)) + atom64("moov", mvhd(600, 1) + minimalTrack(1));
    QTFilePtr file = openBytes(bytes);
    // The long header is 16 bytes. The first atom is 56 bytes in all, so the movie payload begins
    // at 56 + 16 = 72.
    EXPECT_EQ(file->mdatOffset, 16u);
    EXPECT_EQ(file->moovOffset, 56u + 16);
    EXPECT_EQ(file->movieTimescale, 600u);
    EXPECT_EQ(file->trackCount, 1u);
}

// Here meta carries a version and flags after its 8-byte header. Reading children from byte 8
// would take those four zero bytes for an atom size. The track behind it proves that the walk
// stays in step, and the handler inside meta adds no track of its own.
TEST(QtOpen, MetaChildrenStartTwelveBytesIn)
{
    Bytes meta = fullAtom("meta", 0, hdlr("mdir") + atom("ilst", zeros(8)));
    QTFilePtr file = openBytes(movie(meta + minimalTrack(1)));
    ASSERT_EQ(file->trackCount, 1u);
    EXPECT_EQ(file->tracks[0].stszCount, 2u);
}

TEST(QtOpen, VersionOneHeadersKeepTheirSixtyFourBitDurations)
{
    // Needs 33 bits: a reader that kept only the low 32 would report 0x23456789.
    const std::uint64_t longDuration = 0x1'2345'6789ull;
    // Version 1 widens the two times to 64 bits, so 16 bytes come before the timescale, and the
    // duration takes 8 bytes instead of 4.
    Bytes mvhd1 = fullAtom("mvhd", 1, zeros(16) + be32(48000) + be64(longDuration) + zeros(80));
    Bytes tkhd1 = fullAtom("tkhd", 1,
                           zeros(16) + be32(7) + zeros(4) + be64(longDuration) + zeros(16) + zeros(36) +
                               be32(1920 << 16) + be32(1080 << 16));
    Bytes mdhd1 = fullAtom("mdhd", 1, zeros(16) + be32(90000) + be64(longDuration * 2) + zeros(4));
    Bytes bytes = atom("moov", mvhd1 + trak(tkhd1 + atom("mdia", mdhd1 + hdlr("vide"))));
    QTFilePtr file = openBytes(bytes);
    EXPECT_EQ(file->movieTimescale, 48000u);
    EXPECT_EQ(file->movieDuration, longDuration);
    const QTTrack& t = file->tracks[0];
    EXPECT_EQ(t.id, 7u);
    EXPECT_EQ(t.trackDuration, longDuration);
    EXPECT_EQ(t.width, 1920u);
    EXPECT_EQ(t.height, 1080u);
    EXPECT_EQ(t.mediaTimescale, 90000u);
    EXPECT_EQ(t.mediaDuration, longDuration * 2);
}

TEST(QtOpen, UnknownHeaderVersionAddsABareTrack)
{
    // The payload is all zeros, so an id of 1 below cannot have been read from it; it is the
    // number given to the first track added.
    Bytes tkhd2 = fullAtom("tkhd", 2, zeros(80));
    QTFilePtr file = openBytes(atom("moov", trak(tkhd2)));
    ASSERT_EQ(file->trackCount, 1u);
    EXPECT_EQ(file->tracks[0].id, 1u);
    EXPECT_EQ(file->tracks[0].width, 0u);
}

// A QuickTime media can hold a second handler for its data reference, such as alis, which must not
// replace the media type. The third track shows that videoTrack likewise stays with the first
// video track.
TEST(QtOpen, OnlyTheFirstHandlerNamesTheTrack)
{
    Bytes bytes = atom("moov", trak(tkhd(1, 0, 0, 0) + atom("mdia", hdlr("soun") + hdlr("alis"))) +
                                   trak(tkhd(2, 0, 0, 0) + atom("mdia", hdlr("vide"))) +
                                   trak(tkhd(3, 0, 0, 0) + atom("mdia", hdlr("vide"))));
    QTFilePtr file = openBytes(bytes);
    EXPECT_TRUE(fourchareq(file->tracks[0].handlerType, "soun"));
    ASSERT_EQ(file->audioTrackCount, 1u);
    EXPECT_EQ(file->audioTracks[0], &file->tracks[0]);
    EXPECT_EQ(file->videoTrack, &file->tracks[1]);
}

// Tracks 17 and 18 are refused with one message each. Their tables must not land in the last
// accepted track, whose size count therefore has to stay 2.
TEST(QtOpen, MoreThanSixteenTracksAreRefusedAndTheirAtomsIgnored)
{
    Bytes tracks;
    for (std::uint32_t i = 1; i <= 18; ++i) tracks = tracks + minimalTrack(i);
    std::string printed;
    QTFilePtr file = openBytes(atom("moov", tracks), &printed);
    EXPECT_EQ(file->trackCount, 16u);
    EXPECT_EQ(printed, "addTrack error - memory full\naddTrack error - memory full\n");
    EXPECT_EQ(file->tracks[15].stszCount, 2u);
}

TEST(QtOpen, NestingIsWalkedDownToLevelTwentyOne)
{
    // Wraps one track header in the given number of trak atoms. The outermost is at level 0, so
    // nest(21) puts the header at level 21, the deepest accepted, and nest(22) puts it one too
    // deep. Only the header adds a track: 21 nested trak atoms still give one.
    auto nest = [](int depth) {
        Bytes inner = atom("tkhd", zeros(84));
        for (int i = 0; i < depth; ++i) inner = atom("trak", inner);
        return inner;
    };
    std::string printed;
    QTFilePtr file = openBytes(nest(21), &printed);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(file->trackCount, 1u);
    file = openBytes(nest(22) + nest(1), &printed);
    EXPECT_EQ(printed, "parseContainer error: atom level too high\n");
    EXPECT_EQ(file->trackCount, 1u);  // the sibling after the deep one is read
    // The level must return to idle after the error as well, or later atoms would be measured from
    // the wrong depth.
    EXPECT_EQ(file->level, -1);
}

TEST(QtOpen, CompatibleBrandsStopAtTwenty)
{
    Bytes brands;
    for (int i = 0; i < 25; ++i) brands = brands + text("isom");
    QTFilePtr file = openBytes(atom("ftyp", text("mp42") + be32(1) + brands));
    EXPECT_EQ(file->ftyp.brandCount, 20u);
}

// Uncompressed sound may state a sample size of 1 while its count means frames. The size is then
// taken from the sample description: 2 channels of 16 bits make 4 bytes, and the 96000 stays as it
// is.
TEST(QtTables, UniformSizeOneCountsFramesOfAllChannels)
{
    Bytes entry = sampleEntry("twos", soundBodyV0(2, 16, 48000));
    QTFilePtr file = openBytes(movie(track(1, "soun", stsd(entry) + stsz(1, {}, 96000))));
    const QTTrack& t = file->tracks[0];
    EXPECT_EQ(t.fixedSampleSize, 4u);
    EXPECT_EQ(t.sampleCount, 96000u);
    EXPECT_EQ(t.stszCount, 0u);
    EXPECT_EQ(t.sampleRate, 48000u);
}

// The first run has duration 0 and is passed over for the sample duration, but it still counts as
// a table entry.
TEST(QtTables, SampleDurationIsTheFirstNonZeroRun)
{
    QTFilePtr file = openBytes(movie(track(1, "vide", pairTable("stts", 0, {{1, 0}, {5, 1001}}))));
    EXPECT_EQ(file->tracks[0].sampleDuration, 1001u);
    EXPECT_EQ(file->tracks[0].sttsCount, 2u);
}

TEST(QtTables, CompositionOffsetsOfVersionOneAreReadAndVersionTwoSkipped)
{
    // 0xFFFFFC18 is -1000 in two's complement. The field keeps the raw bits, so the check casts it
    // to a signed type.
    QTFilePtr file = openBytes(movie(track(1, "vide", pairTable("ctts", 1, {{2, 0xFFFFFC18}})) +
                                     track(2, "vide", pairTable("ctts", 2, {{2, 5}}))));
    ASSERT_EQ(file->tracks[0].cttsCount, 1u);
    EXPECT_EQ(static_cast<std::int32_t>(file->tracks[0].ctts[0].sampleOffset), -1000);
    EXPECT_EQ(file->tracks[1].cttsCount, 0u);
}

// The 64-bit and 32-bit offset atoms feed the same table: two entries from co64, then one from
// stco appended behind them. 1 << 33 does not fit in 32 bits, so it shows that the wide entries
// are kept whole. The edit's rate 0x00010000 is 1.0 in 16.16.
TEST(QtTables, EveryTableReadsItsEntries)
{
    Bytes elst = fullAtom("elst", 0, be32(1) + be32(2000) + be32(1024) + be32(0x00010000));
    QTFilePtr file = openBytes(movie(trak(tkhd(1, 0, 0, 0) + atom("edts", elst) +
                                          atom("mdia", atom("minf", atom("stbl", stsc({{1, 3}, {3, 2}}) +
                                                                                    co64({1ull << 33, 7}) +
                                                                                    stco({9})))))));
    const QTTrack& t = file->tracks[0];
    ASSERT_EQ(t.elstCount, 1u);
    EXPECT_EQ(t.elst[0].trackDuration, 2000u);
    EXPECT_EQ(t.elst[0].mediaTime, 1024u);
    EXPECT_EQ(t.elst[0].mediaRate, 1.0);
    ASSERT_EQ(t.stscCount, 2u);
    EXPECT_EQ(t.stsc[1].firstChunk, 3u);
    EXPECT_EQ(t.stsc[1].samplesPerChunk, 2u);
    EXPECT_EQ(t.stsc[1].sampleDescriptionId, 1u);
    ASSERT_EQ(t.stcoCount, 3u);
    EXPECT_EQ(t.stco[0], 1ull << 33);
    EXPECT_EQ(t.stco[2], 9u);
}

TEST(QtTables, TablesAreReadStraightFromAnOffsetWithoutAWalk)
{
    Bytes bytes = zeros(5) + stsz({7, 8, 9}) + stco({123});
    // Declared before the QTFile so that it is destroyed after it: the file must still exist for
    // the open, and is closed before it is removed.
    TempFile temp(bytes);
    QTFilePtr file(QTOpen(temp.path(), 0, false));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->trackCount, 0u);
    file->readStsz();  // no current track: nothing read
    ASSERT_TRUE(file->addTrack());
    // The readers expect the position at the atom's header. Five filler bytes come first, and the
    // size table takes 12 + 8 + 3 * 4 = 32 bytes, so the offset table starts at 37.
    file->position = 5;
    file->readStsz();
    file->position = 5 + 32;
    file->readStco(false);
    const QTTrack& t = file->tracks[0];
    ASSERT_EQ(t.stszCount, 3u);
    EXPECT_EQ(t.stsz[2], 9u);
    ASSERT_EQ(t.stcoCount, 1u);
    EXPECT_EQ(t.stco[0], 123u);
}

// The first atom is 40008 bytes long and is cut to 32768; index 32759 lies inside the kept part
// and still holds payload. The second states a size of 4, less than its own header, so nothing is
// kept.
TEST(QtRawAtom, DamrIsKeptCutToItsFieldOrDroppedWhenTooSmall)
{
    Bytes big = atom("damr", Bytes(40000, 0x5A));
    Bytes entry = sampleEntry("samr", soundBodyV0(1, 16, 8000) + big);
    QTFilePtr file = openBytes(movie(track(1, "soun", stsd(entry)) + track(2, "soun", atomSized(4, "damr", {}))));
    EXPECT_EQ(file->tracks[0].damr.size, 32768u);
    EXPECT_EQ(file->tracks[0].damr.data[32759], 0x5A);
    EXPECT_EQ(file->tracks[1].damr.size, 0u);
}

TEST(QtRecords, FreshRecordIsIdleAndEmpty)
{
    auto file = std::make_unique<QTFile>("x", nullptr, 'r', 0);
    EXPECT_EQ(file->level, -1);
    EXPECT_EQ(file->trackCount, 0u);
    EXPECT_EQ(file->videoTrack, nullptr);
    EXPECT_EQ(file->audioTrackCount, 0u);
    // These two totals have to be changed here whenever an atom reader or a container type is
    // added or removed.
    EXPECT_EQ(file->readers.size(), 29u);
    EXPECT_EQ(file->containers.size(), 8u);
    EXPECT_TRUE(file->tracks.empty());
    const QTTrack* track = file->addTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->stszCount, 0u);
    EXPECT_FALSE(track->format.isSet());
    EXPECT_EQ(track->avcC.spsLength[0], 0u);
    EXPECT_TRUE(track->avcC.sps[0].empty());
    EXPECT_TRUE(track->esds.empty());
}

TEST(QtRecords, MetaTrackIsAddedOnce)
{
    auto file = std::make_unique<QTFile>("x", nullptr, 'w', 0);
    file->addTrack();
    QTTrack* meta = file->getMetaTrack();
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(file->getMetaTrack(), meta);
    // Ids follow the order in which tracks are added, so the meta track gets 2 behind the plain
    // one.
    EXPECT_EQ(meta->id, 2u);
    EXPECT_TRUE(fourchareq(meta->handlerType, "meta"));
    EXPECT_EQ(file->trackCount, 2u);
}

TEST(QtRecords, TablesGrowAThousandEntriesAtATime)
{
    auto file = std::make_unique<QTFile>("x", nullptr, 'w', 0);
    QTTrack* t = file->addTrack();
    ASSERT_NE(growStsz(t), nullptr);
    EXPECT_EQ(t->stszCapacity, 1000u);
    // The first call above already claimed entry 0, so this loop fills entries 1 to 999 and uses
    // up the first thousand exactly. The next call is the one that must enlarge the table.
    for (int i = 1; i < 1000; ++i) *growStsz(t) = i;
    EXPECT_EQ(t->stszCapacity, 1000u);
    EXPECT_NE(growStsz(t), nullptr);
    EXPECT_EQ(t->stszCapacity, 2000u);
    EXPECT_EQ(t->stszCount, 1001u);
    EXPECT_EQ(t->stsz[999], 999u);
    // The entry gained by growing starts at zero, and entry 999 above shows that the old contents
    // survived the move.
    EXPECT_EQ(t->stsz[1000], 0u);
}

// One more entry would wrap the 32-bit count to 0. A refusal returns null and leaves the count as
// it was.
TEST(QtRecords, ATableAtThirtyTwoBitsIsRefusedNotWrapped)
{
    auto file = std::make_unique<QTFile>("x", nullptr, 'w', 0);
    QTTrack* t = file->addTrack();
    ASSERT_NE(growCtts(t), nullptr);
    t->cttsCount = UINT32_MAX;  // as if full
    EXPECT_EQ(growCtts(t), nullptr);
    EXPECT_EQ(t->cttsCount, UINT32_MAX);
    // Restores the true count, one entry, before the record is destroyed.
    t->cttsCount = 1;
}
