// Golden byte layouts of a written movie: H.264 video with AAC audio, the
// H.265 layout, and the index of a movie without tracks.
#include "movie_bytes.h"
#include "qt/write.h"
#include "writer_fixture.h"

#include <gtest/gtest.h>

namespace {

// Compares written movies with byte tables spelled out by hand. A movie is created, given tracks
// and samples, closed and read back whole; then single atoms are picked out by path and compared
// as hex, while childTypes checks which atoms stand beside each other and in what order. In a
// path, #1 picks the second atom of that type, and :16 tells that the children start 16 bytes into
// the atom. Reading has to wait for QTClose, since the index stands behind the media data. A
// golden entry holds the whole atom, its size and type included.
struct Golden {
    const char* path;
    Bytes expected;
};

// ftyp, then V(100) V(50) A(10) V(30): the video gets chunks of 2 and 1
// samples, the audio one chunk between them.
Bytes writeAvcMovie(const ScratchDirectory& dir, std::uint32_t hevcLayout = 0)
{
    std::string path = dir.file("avc.mov");
    QTFile* file = QTCreate(path, 600, 0, brands("qt  ", {"qt  "}));
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value, which this
    // function cannot do.
    EXPECT_NE(file, nullptr);
    file->hevcLayout = hevcLayout;
    QTTrack* video = QTAddVideoTrack(file, "avc1", 30000, 320, 240, 29.97);
    // Both configurations are always passed; the one that does not apply is an empty one.
    QTSetTrackMeta(video, nullptr, 0, *avcConfig(counting(20, 0x67), counting(4, 0x68)), *noHevc());
    QTTrack* audio = QTAddAudioTrack(file, "mp4a", 1024, 48000, 16, 2, 0);
    // These five bytes are expected unchanged in the esds atom, behind its 12 bytes of header.
    const std::uint8_t esds[] = {0x03, 0x80, 0x80, 0x80, 0x22};
    QTSetTrackMeta(audio, esds, sizeof esds, *noAvc(), *noHevc());
    // The media data starts at 36, behind 20 bytes of ftyp and 16 of mdat header. The samples lie
    // at 36, 136, 186 and 196, and the index begins at 226.
    EXPECT_TRUE(QTAddSamples(file, video, Bytes(100, 1).data(), 100, 0));
    EXPECT_TRUE(QTAddSamples(file, video, Bytes(50, 2).data(), 50, 0));
    EXPECT_TRUE(QTAddSamples(file, audio, Bytes(10, 3).data(), 10, 0));
    // The only picture with a composition offset. It makes a second ctts run and moves the end of
    // the last picture to 2002 + 1001 + 1001 = 4004 units.
    EXPECT_TRUE(QTAddSamples(file, video, Bytes(30, 4).data(), 30, 1001));
    EXPECT_TRUE(QTClose(file));
    return readFile(path);
}

// Tracks are numbered in the order they were added, so video is #0 and audio #1.
const char* const kVideoStbl = "moov/trak#0/mdia/minf/stbl";
const char* const kAudioStbl = "moov/trak#1/mdia/minf/stbl";

std::string at(const char* base, const char* rest)
{
    return std::string(base) + "/" + rest;
}

TEST(IndexLayout, H264AndAacAtomsAreLaidOutByteForByte)
{
    ScratchDirectory dir;
    Bytes movie = writeAvcMovie(dir);
    // The mdhd duration is the plain sum of the pictures, 3 * 1001 = 3003, while mvhd, tkhd and
    // the edit also count the last picture's offset: 4004 * 600 / 30000 is 80.08, so 80. The chunk
    // tables follow from the sample order: video chunks of 2 and 1 samples at 36 and 196, one
    // audio chunk at 186. Sizes nest: the audio stsd is 16 bytes plus an entry of 53, which is 36
    // plus the 17 of esds.
    const std::vector<Golden> goldens = {
        {"ftyp", ByteTable().u32(20).code("ftyp").code("qt  ").u32(0x200).code("qt  ").bytes()},
        {"moov/mvhd", ByteTable()
                          .u32(108).code("mvhd").u32(0).u32(0).u32(0)
                          .u32(600).u32(80)  // the last picture shows at 3003 and lasts 1001 of 30000: 80.08 in 600ths
                          .u32(0x00010000).u16(0x0100).zeros(10)
                          .identity()
                          .zeros(24).u32(3)
                          .bytes()},
        {"moov/trak#0/tkhd", ByteTable()
                                 .u32(92).code("tkhd").u32(0x0000000F).u32(0).u32(0)
                                 .u32(1).u32(0).u32(80).zeros(8)
                                 .u16(0).u16(0).u16(0x0100).u16(0)
                                 .identity()
                                 .u32(320 << 16).u32(240 << 16)
                                 .bytes()},
        {"moov/trak#1/tkhd", ByteTable()
                                 .u32(92).code("tkhd").u32(0x0000000F).u32(0).u32(0)
                                 .u32(2).u32(0).u32(13).zeros(8)  // 1024/48000 s = 12.8 in 600ths
                                 .u16(0).u16(0).u16(0x0100).u16(0)
                                 .identity()
                                 .u32(0).u32(0)
                                 .bytes()},
        {"moov/trak#0/edts/elst",
         ByteTable().u32(28).code("elst").u32(0).u32(1).u32(80).u32(0).u32(0x00010000).bytes()},
        {"moov/trak#0/mdia/mdhd",
         ByteTable().u32(32).code("mdhd").u32(0).u32(0).u32(0).u32(30000).u32(3003).u16(0x15C7).u16(0).bytes()},
        {"moov/trak#1/mdia/mdhd",
         ByteTable().u32(32).code("mdhd").u32(0).u32(0).u32(0).u32(48000).u32(1024).u16(0x15C7).u16(0).bytes()},
        {"moov/trak#0/mdia/hdlr",
         ByteTable().u32(34).code("hdlr").u32(0).code("mhlr").code("vide").zeros(12).u16(0).bytes()},
        {"moov/trak#1/mdia/hdlr",
         ByteTable().u32(34).code("hdlr").u32(0).code("mhlr").code("soun").zeros(12).u16(0).bytes()},
        {"moov/trak#0/mdia/minf/hdlr",
         ByteTable().u32(34).code("hdlr").u32(0).code("dhlr").code("alis").zeros(12).u16(0).bytes()},
        {"moov/trak#0/mdia/minf/vmhd",
         ByteTable().u32(20).code("vmhd").u32(1).u16(64).u16(32768).u16(32768).u16(32768).bytes()},
        {"moov/trak#1/mdia/minf/smhd", ByteTable().u32(16).code("smhd").u32(0).u16(0).u16(0).bytes()},
        {"moov/trak#0/mdia/minf/dinf/dref",
         ByteTable().u32(28).code("dref").u32(0).u32(1).u32(12).code("alis").u32(1).bytes()},
        {"moov/trak#0/mdia/minf/stbl/stts", ByteTable().u32(24).code("stts").u32(0).u32(1).u32(3).u32(1001).bytes()},
        {"moov/trak#0/mdia/minf/stbl/ctts",
         ByteTable().u32(32).code("ctts").u32(0).u32(2).u32(2).u32(0).u32(1).u32(1001).bytes()},
        {"moov/trak#0/mdia/minf/stbl/stsc",
         ByteTable().u32(40).code("stsc").u32(0).u32(2).u32(1).u32(2).u32(1).u32(2).u32(1).u32(1).bytes()},
        {"moov/trak#0/mdia/minf/stbl/stsz",
         ByteTable().u32(32).code("stsz").u32(0).u32(0).u32(3).u32(100).u32(50).u32(30).bytes()},
        {"moov/trak#0/mdia/minf/stbl/co64",
         ByteTable().u32(32).code("co64").u32(0).u32(2).u64(36).u64(196).bytes()},
        {"moov/trak#1/mdia/minf/stbl/stts", ByteTable().u32(24).code("stts").u32(0).u32(1).u32(1).u32(1024).bytes()},
        {"moov/trak#1/mdia/minf/stbl/stsc",
         ByteTable().u32(28).code("stsc").u32(0).u32(1).u32(1).u32(1).u32(1).bytes()},
        {"moov/trak#1/mdia/minf/stbl/co64", ByteTable().u32(24).code("co64").u32(0).u32(1).u64(186).bytes()},
        {"moov/trak#0/mdia/minf/stbl/stsd:16/avc1:86/avcC",
         ByteTable()
             .u32(43).code("avcC").u8(1).u8(0x64).u8(0).u8(0x1F).u8(0xFF).u8(0xE1)
             .u16(20).raw(counting(20, 0x67))
             .u8(1).u16(4).raw(counting(4, 0x68))
             .bytes()},
        {"moov/trak#1/mdia/minf/stbl/stsd", ByteTable()
                                                .u32(69).code("stsd").u32(0).u32(1)
                                                .u32(53).code("mp4a").zeros(6).u16(1)
                                                .u16(0).u16(0).u32(0).u16(2).u16(16).u16(0).u16(0).u32(48000u << 16)
                                                .u32(17).code("esds").u32(0).raw({0x03, 0x80, 0x80, 0x80, 0x22})
                                                .bytes()},
    };
    // Hex text shows where two atoms differ, and the path tells which atom it was.
    for (const Golden& golden : goldens)
        EXPECT_EQ(hexOf(atomBytes(movie, golden.path)), hexOf(golden.expected)) << golden.path;
}

// The byte tables check atoms one at a time; this checks that nothing else stands beside them and
// that their order holds.
TEST(IndexLayout, H264AndAacTreeHoldsTheAtomsOfEachKindOfTrack)
{
    ScratchDirectory dir;
    Bytes movie = writeAvcMovie(dir);
    EXPECT_EQ(childTypes(movie, ""), "ftyp mdat moov");
    EXPECT_EQ(childTypes(movie, "moov"), "mvhd trak trak");
    EXPECT_EQ(childTypes(movie, "moov/trak#0"), "tkhd edts mdia");
    // In this layout the sound gets no edit list; the H.265 layout below adds one.
    EXPECT_EQ(childTypes(movie, "moov/trak#1"), "tkhd mdia");
    EXPECT_EQ(childTypes(movie, "moov/trak#0/mdia"), "mdhd hdlr minf");
    EXPECT_EQ(childTypes(movie, "moov/trak#0/mdia/minf"), "vmhd hdlr dinf stbl");
    EXPECT_EQ(childTypes(movie, "moov/trak#1/mdia/minf"), "smhd hdlr dinf stbl");
    EXPECT_EQ(childTypes(movie, kVideoStbl), "stsd stts ctts stsc stsz co64");
    // Only the video has a ctts table.
    EXPECT_EQ(childTypes(movie, kAudioStbl), "stsd stts stsc stsz co64");
    EXPECT_EQ(childTypes(movie, at(kVideoStbl, "stsd:16/avc1:86")), "avcC");
}

TEST(IndexLayout, MediaDataHeaderHoldsTheSizeUpToTheIndex)
{
    ScratchDirectory dir;
    Bytes movie = writeAvcMovie(dir);
    std::optional<AtomSpan> moov = findAtom(movie, "moov");
    // ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(moov);
    // A size field of 1 means that the real size follows the type as 64 bits. The atom starts at
    // 20, behind ftyp, so that size is at 28.
    EXPECT_EQ(be32(movie, 20), 1u);
    EXPECT_EQ(typeAt(movie, 20), "mdat");
    // The size includes the 16-byte header: 16 + 190 bytes of samples = 206, which ends at 226,
    // where moov begins.
    EXPECT_EQ(be64(movie, 28), moov->offset - 20);
    // Nothing follows the index.
    EXPECT_EQ(moov->offset + moov->size, movie.size());
    EXPECT_EQ(Bytes(movie.begin() + 36, movie.begin() + 40), Bytes(4, 1));  // first sample right after the header
}

TEST(IndexLayout, H265LayoutAddsAudioEditsButNoInventedApertureGroupsOrColour)
{
    ScratchDirectory dir;
    std::string path = dir.file("hevc.mov");
    // An empty QTFtyp writes no ftyp atom, so the mdat header is at offset 0.
    QTFile* file = QTCreate(path, 600, 0, QTFtyp{});
    file->hevcLayout = 1;
    QTTrack* video = QTAddVideoTrack(file, "hvc1", 12800, 320, 240, 25.0);
    auto hevc = noHevc();
    hevc->version = 1;
    hevc->profile = 0x01;
    hevc->profileCompatibility[0] = 0x60;
    hevc->constraints[0] = 0x90;
    hevc->level = 0x5D;
    hevc->spatialSegmentation[0] = 0xF0;
    hevc->parallelismType = 0xFC;
    hevc->chromaFormat = 0xFD;
    hevc->bitDepthLuma = 0xF8;
    hevc->bitDepthChroma = 0xF8;
    hevc->lengthSizeMinusOne = 0x0F;
    // Two arrays of units follow. arrayCount and each nalCount must agree with the slots filled
    // below, and nalLength with the bytes of its unit.
    hevc->arrayCount = 2;
    hevc->nalType[0] = 0xA0;  // VPS, complete
    hevc->nalCount[0] = 1;
    hevc->nalLength[0][0] = 3;
    hevc->nalUnit[0][0] = {0x40, 0x01, 0x0C};
    hevc->nalType[1] = 0xA2;  // PPS, two units
    hevc->nalCount[1] = 2;
    hevc->nalLength[1][0] = 2;
    hevc->nalUnit[1][0] = {0x44, 0x01};
    hevc->nalLength[1][1] = 1;
    hevc->nalUnit[1][1] = {0x44};
    // An H.264 configuration is handed over as well, yet the hvc1 entry is expected to hold hvcC
    // alone.
    QTSetTrackMeta(video, nullptr, 0, *avcConfig({0x67}, {0x68}), *hevc);
    QTTrack* audio = QTAddAudioTrack(file, "mp4a", 1024, 48000, 16, 2, 0);
    // One second of pictures against a single frame of sound, so an audio edit taken from the
    // video's length would show 600 instead of 13.
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(QTAddSamples(file, video, Bytes(8, 9).data(), 8, 0));
    ASSERT_TRUE(QTAddSamples(file, audio, Bytes(8, 9).data(), 8, 0));
    ASSERT_TRUE(QTClose(file));
    Bytes movie = readFile(path);

    EXPECT_EQ(be32(movie, 0), 1u) << "without a brand the media data starts the file";
    // An aperture only where the reference has one (see the track's apertures).
    EXPECT_EQ(childTypes(movie, "moov/trak#0"), "tkhd edts mdia");
    // This is where the layout differs from the H.264 movie, whose audio track has no edts.
    EXPECT_EQ(childTypes(movie, "moov/trak#1"), "tkhd edts mdia");
    // No sample group without the table that assigns samples to it, and no
    // colour the reference did not give.
    EXPECT_EQ(childTypes(movie, kVideoStbl), "stsd stts ctts stsc stsz co64");
    EXPECT_EQ(childTypes(movie, at(kVideoStbl, "stsd:16/hvc1:86")), "hvcC");

    // The 49 bytes of hvcC are 8 of header, 23 of fixed fields, 8 for the first array (type,
    // count, one length and 3 bytes) and 10 for the second (type, count, two lengths and 2 + 1
    // bytes).
    const std::vector<Golden> goldens = {
        {"moov/trak#0/mdia/minf/stbl/stsd:16/hvc1:86/hvcC",
         ByteTable()
             .u32(49).code("hvcC").u8(1).u8(0x01).raw({0x60, 0, 0, 0}).raw({0x90, 0, 0, 0, 0, 0}).u8(0x5D)
             .raw({0xF0, 0}).u8(0xFC).u8(0xFD).u8(0xF8).u8(0xF8).u16(0).u8(0x0F).u8(2)
             .u8(0xA0).u16(1).u16(3).raw({0x40, 0x01, 0x0C})
             .u8(0xA2).u16(2).u16(2).raw({0x44, 0x01}).u16(1).raw({0x44})
             .bytes()},
        // The audio edit presents the track's own sound, one frame of 1024
        // samples at 48 kHz: 12.8 movie units, rounded.
        {"moov/trak#1/edts/elst",
         ByteTable().u32(28).code("elst").u32(0).u32(1).u32(13).u32(0).u32(0x00010000).bytes()},
    };
    for (const Golden& golden : goldens)
        EXPECT_EQ(hexOf(atomBytes(movie, golden.path)), hexOf(golden.expected)) << golden.path;
}

TEST(IndexLayout, MovieWithoutTracksHoldsEmptyMediaDataAndMvhdAlone)
{
    ScratchDirectory dir;
    std::string path = dir.file("empty.mov");
    // With no compatible brand the ftyp atom is 16 bytes long. The new file goes straight into
    // QTClose, without any track.
    ASSERT_TRUE(QTClose(QTCreate(path, 600, 0, brands("qt  ", {}))));
    Bytes movie = readFile(path);
    EXPECT_EQ(childTypes(movie, ""), "ftyp mdat moov");
    // The mdat atom starts at 16 and its 64-bit size is 8 bytes further on. The value 16 is the
    // header alone.
    EXPECT_EQ(be64(movie, 16 + 8), 16u);
    EXPECT_EQ(childTypes(movie, "moov"), "mvhd");
    // 104 is the last word of the 108-byte mvhd. With no track added, the first id is still free.
    EXPECT_EQ(be32(atomBytes(movie, "moov/mvhd"), 104), 1u) << "next track id";
}

TEST(IndexLayout, TrackWithoutSamplesHasOneEmptyTimeRunAndNoChunks)
{
    ScratchDirectory dir;
    std::string path = dir.file("nosamples.mov");
    QTFile* file = QTCreate(path, 600, 0, QTFtyp{});
    QTAddAudioTrack(file, "sowt", 1, 48000, 16, 2, 4);
    ASSERT_TRUE(QTClose(file));
    Bytes movie = readFile(path);
    // stts keeps one run of 0 samples with duration 1, while stsc and co64 are bare 16-byte
    // headers with a count of 0. stsz states the fixed sample size of 4 and a count of 0, and has
    // no table.
    const std::vector<Golden> goldens = {
        {"moov/trak/mdia/minf/stbl/stts", ByteTable().u32(24).code("stts").u32(0).u32(1).u32(0).u32(1).bytes()},
        {"moov/trak/mdia/minf/stbl/stsc", ByteTable().u32(16).code("stsc").u32(0).u32(0).bytes()},
        {"moov/trak/mdia/minf/stbl/stsz", ByteTable().u32(20).code("stsz").u32(0).u32(4).u32(0).bytes()},
        {"moov/trak/mdia/minf/stbl/co64", ByteTable().u32(16).code("co64").u32(0).u32(0).bytes()},
    };
    for (const Golden& golden : goldens)
        EXPECT_EQ(hexOf(atomBytes(movie, golden.path)), hexOf(golden.expected)) << golden.path;
}

TEST(IndexLayout, VideoMatrixIsCopiedOnlyIntoTheVideoTrack)
{
    ScratchDirectory dir;
    std::string path = dir.file("matrix.mov");
    QTFile* file = QTCreate(path, 600, 0, QTFtyp{});
    // Nine big-endian words, 36 bytes: a quarter turn. 0x00010000 is 1 and 0xFFFF0000 is -1 in
    // 16.16 fixed point; the last word is 1 in 2.30.
    const Bytes rotated = ByteTable().u32(0).u32(0x00010000).u32(0).u32(0xFFFF0000).u32(0).u32(0).u32(0).u32(0)
                              .u32(0x40000000).bytes();
    // The matrix is kept in the byte order of the file, so the bytes are copied as they are and
    // expected back unchanged.
    std::memcpy(file->videoMatrix, rotated.data(), 36);
    QTAddVideoTrack(file, "apch", 2500, 160, 120, 25.0);
    QTAddAudioTrack(file, "twos", 1, 48000, 16, 1, 2);
    ASSERT_TRUE(QTClose(file));
    Bytes movie = readFile(path);
    Bytes videoTkhd = atomBytes(movie, "moov/trak#0/tkhd"), audioTkhd = atomBytes(movie, "moov/trak#1/tkhd");
    // Checked first, because the ranges below reach to byte 84.
    ASSERT_EQ(videoTkhd.size(), 92u);
    // In a version 0 tkhd the matrix fills bytes 48 to 83, between the volume fields and the width
    // and height.
    EXPECT_EQ(Bytes(videoTkhd.begin() + 48, videoTkhd.begin() + 84), rotated);
    EXPECT_EQ(Bytes(audioTkhd.begin() + 48, audioTkhd.begin() + 84), ByteTable().identity().bytes());
}

TEST(IndexLayout, TimedMetadataTrackHasNoMediaHeaderAndAnEmptyEntry)
{
    ScratchDirectory dir;
    std::string path = dir.file("meta.mov");
    QTFile* file = QTCreate(path, 600, 0, QTFtyp{});
    // The metadata track comes from the file itself, not from one of the functions that add audio
    // or video.
    QTTrack* meta = file->getMetaTrack();
    ASSERT_TRUE(QTAddSamples(file, meta, Bytes(12, 7).data(), 12, 0));
    ASSERT_TRUE(QTClose(file));
    Bytes movie = readFile(path);
    // Video has vmhd and audio smhd in front of these atoms; here hdlr comes first.
    EXPECT_EQ(childTypes(movie, "moov/trak/mdia/minf"), "hdlr dinf stbl");
    Bytes hdlr = atomBytes(movie, "moov/trak/mdia/hdlr");
    ASSERT_EQ(hdlr.size(), 34u);
    // typeAt reads the four characters that follow a size field, so 12 gives bytes 16 to 19: the
    // handler's subtype, behind its type at 12.
    EXPECT_EQ(typeAt(hdlr, 12), "meta");
    // The only entry is 16 bytes long: its size, a type of zero, six reserved bytes and data
    // reference 1.
    EXPECT_EQ(hexOf(atomBytes(movie, "moov/trak/mdia/minf/stbl/stsd")),
              hexOf(ByteTable().u32(32).code("stsd").u32(0).u32(1).u32(16).u32(0).zeros(6).u16(1).bytes()));
    EXPECT_EQ(childTypes(movie, "moov/trak/mdia/minf/stbl"), "stsd stts stsc stsz co64");
}

// Pictures appended as key pictures (K) or not (-).
struct SyncCase {
    // One character for each picture, in the order they are appended; the numbers in the stss
    // table count from 1.
    const char* pictures;
    std::vector<std::uint32_t> listed;  // the stss entries; empty: no stss
};

// An empty list stands for two different results: no stss at all when each picture is a key
// picture, and an stss with a count of 0 when none is. The loop tells them apart by looking for a
// '-' in the pictures.
TEST(IndexLayout, SyncTableListsTheKeyPicturesWhenNotEveryPictureIsOne)
{
    const SyncCase cases[] = {
        {"K--K--K-", {1, 4, 7}},
        {"KKKK", {}},
        // The first picture that is none brings in those before it.
        {"KK-K", {1, 2, 4}},
        {"-K", {2}},
        // Not one key picture: the table says so with no entry.
        {"---", {}},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.pictures);
        ScratchDirectory dir;
        std::string path = dir.file("sync.mov");
        QTFile* file = QTCreate(path, 600, 0, QTFtyp{});
        QTTrack* video = QTAddVideoTrack(file, "avc1", 2500, 160, 120, 25.0);
        QTTrack* audio = QTAddAudioTrack(file, "sowt", 1, 48000, 16, 1, 2);
        for (const char* p = c.pictures; *p; ++p) {
            // The last argument marks a key picture. Sound is added after each picture without
            // that argument, and its track must stay free of an stss.
            ASSERT_TRUE(QTAddSamples(file, video, Bytes(8, 1).data(), 8, 0, *p == 'K'));
            ASSERT_TRUE(QTAddSamples(file, audio, Bytes(8, 2).data(), 8, 0));
        }
        ASSERT_TRUE(QTClose(file));
        Bytes movie = readFile(path);
        const bool everyOne = std::string(c.pictures).find('-') == std::string::npos;
        // When present, stss stands between stts and ctts.
        EXPECT_EQ(childTypes(movie, kVideoStbl),
                  everyOne ? "stsd stts ctts stsc stsz co64" : "stsd stts stss ctts stsc stsz co64");
        EXPECT_EQ(childTypes(movie, kAudioStbl), "stsd stts stsc stsz co64");
        // Without an stss atom there are no entries to compare.
        if (everyOne) continue;
        ByteTable stss;
        // 16 bytes of header and 4 for each entry: three key pictures make 28, none makes 16.
        stss.u32(16 + 4 * static_cast<std::uint32_t>(c.listed.size())).code("stss").u32(0).u32(
            static_cast<std::uint32_t>(c.listed.size()));
        for (std::uint32_t sample : c.listed) stss.u32(sample);
        EXPECT_EQ(hexOf(atomBytes(movie, at(kVideoStbl, "stss"))), hexOf(stss.bytes()));
    }
}

// Tracks of 25 pictures a second and 48 kHz PCM, in 600ths of a second.
struct DurationCase {
    const char* name;
    std::uint32_t pictures;
    std::uint32_t soundFrames;
    std::uint32_t hevcLayout;
    std::uint32_t movie, video, sound;  // mvhd, tkhd of each
};

TEST(IndexLayout, MovieLastsAsItsLongestTrackAndEachTrackAsItsEdit)
{
    // A picture lasts 2500 / 25 = 100 units, so 10 pictures make 0.4 s, or 240 in 600ths, and
    // 24000 sound frames make 0.5 s, or 300. The movie takes the larger, 300. In the second row 25
    // pictures give 600 and 4800 frames give 60.
    const DurationCase cases[] = {
        {"sound past the pictures", 10, 24000, 0, 300, 240, 300},
        {"pictures past the sound", 25, 4800, 0, 600, 600, 60},
        {"sound alone", 0, 9600, 0, 120, 0, 120},
        // The sound's edit presents the sound, however long the pictures are.
        {"sound past the pictures, H.265 layout", 10, 24000, 1, 300, 240, 300},
        {"pictures past the sound, H.265 layout", 25, 4800, 1, 600, 600, 60},
    };
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        std::string path = dir.file("durations.mov");
        QTFile* file = QTCreate(path, 600, 0, QTFtyp{});
        file->hevcLayout = c.hevcLayout;
        // Without pictures no video track is added at all, which makes the sound the first track
        // of the movie.
        QTTrack* video = c.pictures ? QTAddVideoTrack(file, "apch", 2500, 160, 120, 25.0) : nullptr;
        QTTrack* audio = QTAddAudioTrack(file, "sowt", 1, 48000, 16, 1, 2);
        for (std::uint32_t i = 0; i < c.pictures; ++i) ASSERT_TRUE(QTAddSamples(file, video, Bytes(8, 1).data(), 8, 0));
        // The sound is mono with 16 bits, 2 bytes a frame, and goes in with one call.
        ASSERT_TRUE(QTAddSamples(file, audio, Bytes(2 * c.soundFrames, 2).data(), 2 * c.soundFrames, 0));
        ASSERT_TRUE(QTClose(file));
        Bytes movie = readFile(path);
        EXPECT_EQ(be32(atomBytes(movie, "moov/mvhd"), 24), c.movie);
        // The sound is the second track only when a video track was added before it.
        const std::string sound = c.pictures ? "moov/trak#1" : "moov/trak#0";
        EXPECT_EQ(be32(atomBytes(movie, sound + "/tkhd"), 28), c.sound);
        // The audio edit list exists only in the H.265 layout; its first duration is at 16, behind
        // the entry count.
        if (c.hevcLayout) {
            EXPECT_EQ(be32(atomBytes(movie, sound + "/edts/elst"), 16), c.sound);
        }
        if (!c.pictures) continue;
        EXPECT_EQ(be32(atomBytes(movie, "moov/trak#0/tkhd"), 28), c.video);
        // The pictures have an edit list in both layouts, and it must agree with the duration in
        // their tkhd.
        EXPECT_EQ(be32(atomBytes(movie, "moov/trak#0/edts/elst"), 16), c.video);
    }
}

}  // namespace
