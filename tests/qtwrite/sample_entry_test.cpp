// Golden layouts of the sample descriptions: video and sound entries and the
// codec configuration written below them.
#include "movie_bytes.h"
#include "writer_fixture.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Writes a movie with one track made by `addTrack` and one sample, and
// answers the track's stsd atom.
Bytes stsdOf(const std::function<QTTrack*(QTFile*)>& addTrack)
{
    ScratchDirectory dir;
    std::string path = dir.file("entry.mov");
    QTFile* file = QTCreate(path, 600, 0, QTFtyp{});
    QTTrack* track = addTrack(file);
    // Twelve bytes of filler; for 6-byte PCM frames that makes two whole samples. The temporary
    // buffer lives until the call has returned.
    EXPECT_TRUE(QTAddSamples(file, track, Bytes(12, 5).data(), 12, 0));
    // The movie has to be closed before it is read back, as the index with the stsd is written
    // then.
    EXPECT_TRUE(QTClose(file));
    return atomBytes(readFile(path), "moov/trak/mdia/minf/stbl/stsd");
}

// The atom's own 16 bytes (size, type, version and flags, entry count) followed by the first 16 of
// the entry (size, format, reserved bytes, data reference index). `entrySize` counts the whole
// entry, including those 16 bytes.
ByteTable stsdHeader(std::uint32_t entrySize, const char* format)
{
    ByteTable table;
    table.u32(16 + entrySize).code("stsd").u32(0).u32(1).u32(entrySize).code(format).zeros(6).u16(1);
    return table;
}

// The 70 bytes that complete an 86-byte video entry. It appends to the caller's table and returns
// that same table, so child atoms can be chained on. The resolutions are 72 dpi in 16.16 fixed
// point.
ByteTable& videoBody(ByteTable& table, std::uint16_t width, std::uint16_t height)
{
    return table.u16(0).u16(0).u32(0).u32(0).u32(512).u16(width).u16(height)
        .u32(72 << 16).u32(72 << 16).u32(0).u16(1).zeros(32).u16(24).u16(0xFFFF);
}

TEST(SampleEntry, ProResEntryHasNoChildren)
{
    Bytes stsd = stsdOf([](QTFile* file) { return QTAddVideoTrack(file, "apch", 2500, 160, 120, 25.0); });
    ByteTable expected = stsdHeader(86, "apch");
    videoBody(expected, 160, 120);
    // 16 bytes of stsd header plus the bare 86-byte entry.
    EXPECT_EQ(stsd.size(), 102u);
    EXPECT_EQ(hexOf(stsd), hexOf(expected.bytes()));
}

TEST(SampleEntry, Mpeg4VideoEndsWithItsEsds)
{
    Bytes stsd = stsdOf([](QTFile* file) {
        QTTrack* track = QTAddVideoTrack(file, "mp4v", 2500, 320, 240, 25.0);
        const std::uint8_t esds[] = {0x03, 0x19, 0x00};
        QTSetTrackMeta(track, esds, sizeof esds, *noAvc(), *noHevc());
        return track;
    });
    // The esds atom takes 15 bytes: 8 of header, 4 of version and flags, 3 of payload.
    ByteTable expected = stsdHeader(86 + 15, "mp4v");
    videoBody(expected, 320, 240).u32(15).code("esds").u32(0).raw({0x03, 0x19, 0x00});
    EXPECT_EQ(hexOf(stsd), hexOf(expected.bytes()));
}

TEST(SampleEntry, LittleEndianPcmGetsVersionOneEntryWithWave)
{
    Bytes stsd = stsdOf([](QTFile* file) {
        QTTrack* track = QTAddAudioTrack(file, "in24", 1, 48000, 24, 2, 6);
        track->endian = 1;
        return track;
    });
    // 90 is 16 bytes of entry start, 20 of sound fields, 16 for the four version 1 fields and 38
    // of wave. The wave atom is its 8-byte header, frma with 12, enda with 10 and a terminator of
    // 8.
    ByteTable expected = stsdHeader(90, "in24");
    // The rate is 16.16 fixed point; the unsigned suffix matters because 48000 shifted by 16
    // exceeds a signed 32-bit integer.
    expected.u16(1).u16(0).u32(0).u16(2).u16(16).u16(0).u16(0).u32(48000u << 16)
        .u32(1).u32(3).u32(6).u32(2)
        .u32(38).code("wave").u32(12).code("frma").code("in24").u32(10).code("enda").u16(1).u32(8).u32(0);
    EXPECT_EQ(hexOf(stsd), hexOf(expected.bytes()));
}

TEST(SampleEntry, DamrFollowsTheSoundEntryAsHeld)
{
    Bytes stsd = stsdOf([](QTFile* file) {
        QTTrack* track = QTAddAudioTrack(file, "samr", 160, 8000, 16, 1, 0);
        // The size counts the 8-byte atom header as well as the 9 data bytes.
        track->damr.size = 17;
        track->damr.type = mkfourchar("damr");
        std::memcpy(track->damr.data, "\x41\x42\x43\x44\x45\x46\x47\x48\x49", 9);
        return track;
    });
    ByteTable expected = stsdHeader(36 + 17, "samr");
    expected.u16(0).u16(0).u32(0).u16(1).u16(16).u16(0).u16(0).u32(8000u << 16)
        .u32(17).code("damr").raw({0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49});
    EXPECT_EQ(hexOf(stsd), hexOf(expected.bytes()));
}

// 96 kHz does not fit the 16.16 rate: the entry is version 2, whose rate is
// a 64-bit float, and the media time scale keeps the full rate.
TEST(SampleEntry, RateAbove65535GetsVersionTwoEntry)
{
    ScratchDirectory dir;
    std::string path = dir.file("96k.mov");
    QTFile* file = QTCreate(path, 600, 0, QTFtyp{});
    QTTrack* track = QTAddAudioTrack(file, "lpcm", 1, 96000, 16, 1, 2);
    track->endian = 1;
    ASSERT_TRUE(QTAddSamples(file, track, Bytes(200, 1).data(), 200, 0));
    ASSERT_TRUE(QTClose(file));
    Bytes movie = readFile(path);

    // The version 2 entry is 72 bytes long without its children, a length it also stores in
    // itself, and the wave atom adds 38.
    ByteTable expected = stsdHeader(72 + 38, "lpcm");
    expected.u16(2).u16(0).u32(0).u16(3).u16(16).u16(0xFFFE).u16(0).u32(0x00010000)
        .u32(72).u64(0x40F7700000000000)  // 96000.0
        .u32(1).u32(0x7F000000).u32(16).u32(0x0C).u32(2).u32(1)
        .u32(38).code("wave").u32(12).code("frma").code("lpcm").u32(10).code("enda").u16(1).u32(8).u32(0);
    EXPECT_EQ(hexOf(atomBytes(movie, "moov/trak/mdia/minf/stbl/stsd")), hexOf(expected.bytes()));
    // In a version 0 mdhd the time scale follows size, type, version and flags and two 4-byte
    // times, hence offset 20.
    EXPECT_EQ(be32(atomBytes(movie, "moov/trak/mdia/mdhd"), 20), 96000u);
}

TEST(SampleEntry, AvcConfigurationWithoutPictureParameterSetIsLeftOut)
{
    Bytes stsd = stsdOf([](QTFile* file) {
        QTTrack* track = QTAddVideoTrack(file, "avc1", 2500, 320, 240, 25.0);
        // An empty PPS makes avcConfig set the PPS count to 0 while the SPS stays present.
        auto avc = avcConfig(counting(20, 0x67), {});
        QTSetTrackMeta(track, nullptr, 0, *avc, *noHevc());
        return track;
    });
    // The size of an entry without children, so no avcC was written.
    EXPECT_EQ(stsd.size(), 102u);
}

// Counts and lengths beyond the record's slots are cut to them, so the atom
// stays consistent and nothing is read past a slot.
TEST(SampleEntry, ConfigurationCountsBeyondTheSlotsAreCut)
{
    Bytes stsd = stsdOf([](QTFile* file) {
        QTTrack* track = QTAddVideoTrack(file, "avc1", 2500, 320, 240, 25.0);
        auto avc = avcConfig({0x67}, {0x68});
        // Asks for 40 picture parameter sets and an SPS of 65535 bytes. The loop gives slots 1 to
        // 31 a length of 1; avcConfig has already done so for slot 0.
        avc->ppsCount = 40;
        for (int i = 1; i < 32; ++i) avc->ppsLength[i] = 1;
        avc->spsLength[0] = 0xFFFF;
        QTSetTrackMeta(track, nullptr, 0, *avc, *noHevc());
        return track;
    });
    // Skips the stsd header and the fixed video entry, so that offsets below count from the avcC
    // atom's size field.
    Bytes avcC(stsd.begin() + 16 + 86, stsd.end());
    // Must hold before the reads below, the furthest of which is the PPS count at 16 + 8192.
    ASSERT_GE(avcC.size(), 14u + 2 + 8192 + 1);
    EXPECT_EQ(be32(avcC, 0), avcC.size());
    EXPECT_EQ(avcC[14] << 8 | avcC[15], 8192);
    EXPECT_EQ(avcC[16 + 8192], 32) << "PPS count cut to the 32 slots";
    // 16 bytes up to the SPS data, 8192 of SPS, one count byte and 32 sets of a 2-byte length and
    // one data byte: 8305 in all.
    EXPECT_EQ(avcC.size(), 16u + 8192 + 1 + 32 * 3);
}

TEST(SampleEntry, EsdsLengthIsKeptWithinItsField)
{
    ScratchDirectory dir;
    QTFile* file = QTCreate(dir.file("esds.mov"), 600, 0, QTFtyp{});
    QTTrack* track = QTAddAudioTrack(file, "mp4a", 1024, 48000, 16, 2, 0);
    Bytes payload(9000, 0xAB);
    QTSetTrackMeta(track, payload.data(), static_cast<std::int32_t>(payload.size()), *noAvc(), *noHevc());
    // 9000 bytes are cut to 8191, and the negative length below becomes 0 instead of wrapping to a
    // huge unsigned value.
    EXPECT_EQ(track->esdsLength, 8191u);
    QTSetTrackMeta(track, payload.data(), -5, *noAvc(), *noHevc());
    EXPECT_EQ(track->esdsLength, 0u);
    testing::internal::CaptureStdout();
    // A null track is reported on stdout and otherwise ignored.
    QTSetTrackMeta(nullptr, payload.data(), 5, *noAvc(), *noHevc());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "QTSetTrackMeta error: trk undefined\n");
    // The track never received a sample, and closing the movie must still succeed.
    EXPECT_TRUE(QTClose(file));
}

}  // namespace
