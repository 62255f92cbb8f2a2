/*
 * Builds small movies in memory, opens them and compares what the reader stored in the first track
 * with values known from the bytes put in. The helpers return atom bodies or whole atoms, which
 * are nested from the inside out: sample entry, stsd, track, movie. Some helpers take a count or
 * length apart from the data, or have their bytes changed afterwards, so that an atom can
 * contradict itself. Where warnings matter, a LogCapture is created before the movie is opened,
 * because reading happens during the open. The tests share helpers but no state.
 */
#include "atom_builder.h"

#include "core/logging.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace qttest;

namespace {
Bytes soundBodyV1(std::uint16_t channels, std::uint32_t bytesPerPacket)
{
    // The rate is 16.16 fixed point: 48000u << 16 is 3145728000, which fits 32 bits only as an
    // unsigned value.
    return be16(1) + be16(0) + zeros(4) + be16(channels) + be16(16) + be16(0xFFFE) + be16(0) + be32(48000u << 16) +
           be32(1) + be32(bytesPerPacket) + be32(bytesPerPacket * channels) + be32(2);
}
// The old 16-bit channel field holds a constant 3 and the old rate field a constant 1.0; the
// arguments go into the wider fields behind them. No case passes three channels, so a reader that
// used the old fields would be caught.
Bytes soundBodyV2(std::uint32_t channels, std::uint32_t bits, double rate, std::uint32_t formatFlags = 0)
{
    std::uint64_t rateBits;
    // Copies the bit pattern of the double, which be64 then writes high byte first. A cast would
    // convert the value instead and store the integer 48000.
    std::memcpy(&rateBits, &rate, 8);
    return be16(2) + be16(0) + zeros(4) + be16(3) + be16(16) + be16(0xFFFE) + be16(0) + be32(0x00010000) +
           be32(72) + be64(rateBits) + be32(channels) + be32(0x7F000000) + be32(bits) + be32(formatFlags) + be32(0) + be32(1);
}
// The number of picture sets is passed apart from the sets, so a record can claim more sets than
// it holds. The sequence set count comes from the vector and has five bits, so at most 31 sets
// fit.
Bytes avcC(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps, std::uint8_t ppsCountByte)
{
    // The sequence set count shares its byte with three reserved bits that are set: one set is
    // written as 0xE1.
    Bytes body = u8(1) + u8(100) + u8(0) + u8(31) + u8(0xFF) + u8(static_cast<std::uint8_t>(0xE0 | sps.size()));
    for (const Bytes& s : sps) body = body + be16(static_cast<std::uint16_t>(s.size())) + s;
    body = body + u8(ppsCountByte);
    for (const Bytes& p : pps) body = body + be16(static_cast<std::uint16_t>(p.size())) + p;
    return atom("avcC", body);
}
// These are the 23 fixed bytes of the record, the last being the number of arrays. The caller must
// append as many hvcArray results as it states here.
Bytes hvcCHeader(std::uint8_t arrays)
{
    return u8(1) + u8(1) + zeros(4) + zeros(6) + u8(93) + be16(0xF000) + u8(0xFC) + u8(0xFD) + u8(0xF8) + u8(0xF8) +
           be16(0) + u8(0x0F) + u8(arrays);
}
Bytes hvcArray(std::uint8_t type, const std::vector<Bytes>& units)
{
    Bytes out = u8(type) + be16(static_cast<std::uint16_t>(units.size()));
    for (const Bytes& u : units) out = out + be16(static_cast<std::uint16_t>(u.size())) + u;
    return out;
}
// The entry type stays avc1 even when the children hold an esds or hvcC, so the tests built on
// this also rely on such children being read under that type.
Bytes videoTrackWith(const Bytes& children, std::uint16_t version = 0)
{
    return track(1, "vide", stsd(sampleEntry("avc1", videoBody(version, 640, 480) + children)));
}
// AAC esds payload with a two-byte AudioSpecificConfig.
Bytes esdsPayload(const Bytes& info)
{
    // The outer length counts 3 bytes of id and flags, 2 + 13 + 2 bytes of decoder configuration
    // framing, the info and 3 closing bytes: 23 + n. The inner one counts 13 + 2 + n. Two info
    // bytes give 25 and 17. Lengths are single bytes with seven usable bits, so info can be at
    // most 104 bytes long.
    return u8(3) + u8(static_cast<std::uint8_t>(23 + info.size())) + be16(1) + u8(0) + u8(4) +
           u8(static_cast<std::uint8_t>(15 + info.size())) + u8(0x40) + u8(0x15) + zeros(3) + be32(128000) +
           be32(96000) + u8(5) + u8(static_cast<std::uint8_t>(info.size())) + info + u8(6) + u8(1) + u8(2);
}

}  // namespace

TEST(QtSampleEntry, OnlyTheFirstEntryIsReadAndTheSecondIsSkippedAsAChild)
{
    // The entries differ in type and size, so a second entry that overwrote the first would show
    // as mp4v or 320 by 240.
    Bytes entries = sampleEntry("avc1", videoBody(0, 640, 480)) + sampleEntry("mp4v", videoBody(0, 320, 240));
    QTFilePtr file = openBytes(movie(track(1, "vide", stsd(entries, 2))));
    const QTTrack& t = file->tracks[0];
    EXPECT_TRUE(fourchareq(t.format, "avc1"));
    EXPECT_EQ(t.width, 640u);
    EXPECT_EQ(t.height, 480u);
}

TEST(QtSampleEntry, VideoVersionThreeKeepsTheHeaderSize)
{
    Bytes entry = sampleEntry("apch", be16(3) + zeros(69) + avcC({Bytes(4, 1)}, {Bytes(2, 2)}, 1));
    // The size fields in the entry are zero while the track header says 1920 by 1080, so a width
    // of 1920 must come from the header.
    QTFilePtr file = openBytes(
        movie(trak(tkhd(1, 0, 1920, 1080) + atom("mdia", hdlr("vide") + atom("minf", atom("stbl", stsd(entry)))))));
    const QTTrack& t = file->tracks[0];
    EXPECT_TRUE(fourchareq(t.format, "apch"));
    EXPECT_EQ(t.width, 1920u);
    EXPECT_EQ(t.avcC.ppsLength[0], 0u);  // no child read
}

TEST(QtSampleEntry, SoundVersionsGiveChannelsRateAndSampleSize)
{
    struct Case {
        Bytes body;
        std::uint16_t channels;
        std::uint32_t rate;
        std::uint16_t bits;
    };
    // Rates of 88200 and above do not fit the 16.16 field of the older versions, whose whole part
    // ends at 65535. A negative rate or 1e30 cannot be held in 32 unsigned bits, and converting it
    // directly would be undefined, so 0 is expected.
    for (const Case& c : {Case{soundBodyV0(2, 16, 44100), 2, 44100, 16}, Case{soundBodyV1(2, 2), 2, 48000, 16},
                          Case{soundBodyV2(6, 24, 48000.0), 6, 48000, 24},
                          Case{soundBodyV2(2, 24, 96000.0), 2, 96000, 24},
                          Case{soundBodyV2(2, 24, 88200.0), 2, 88200, 24},
                          Case{soundBodyV2(1, 16, 192000.0), 1, 192000, 16},
                          Case{soundBodyV2(1, 16, -5.0), 1, 0, 16}, Case{soundBodyV2(1, 16, 1e30), 1, 0, 16}}) {
        QTFilePtr file = openBytes(movie(track(1, "soun", stsd(sampleEntry("lpcm", c.body)))));
        const QTTrack& t = file->tracks[0];
        EXPECT_EQ(t.channels, c.channels);
        EXPECT_EQ(t.sampleRate, c.rate);
        EXPECT_EQ(t.sampleBits, c.bits);
    }
}

// Version-2 PCM states its byte order in the format flags (0x2 = big-endian);
// reading little-endian 'lpcm' as big-endian turns it into noise.
TEST(QtSampleEntry, SoundVersionTwoTakesByteOrderFromFormatFlags)
{
    struct Case {
        std::uint32_t bits;
        std::uint32_t flags;
        std::uint16_t endian;
    };
    // 0x0C has bit 0x2 clear, which gives little-endian (1); 0x0E has it set, which gives
    // big-endian (0). With 8 bits a sample is one byte and has no order, so the clear bit still
    // gives 0.
    for (const Case& c : {Case{16, 0x0C, 1}, Case{24, 0x0E, 0}, Case{8, 0x0C, 0}}) {
        QTFilePtr file = openBytes(movie(track(1, "soun", stsd(sampleEntry("lpcm", soundBodyV2(2, c.bits, 96000.0, c.flags))))));
        EXPECT_EQ(file->tracks[0].endian, c.endian) << c.bits << " bits, flags " << c.flags;
    }
}

TEST(QtSampleEntry, WaveChildrenOfASoundEntryAreRead)
{
    // The list ends with an 8-byte atom of type zero, the usual terminator of a wave atom. The
    // inner mp4a is a child with four bytes of data, not a second sample entry.
    Bytes wave = atom("wave", atom("frma", text("mp4a")) + atom("mp4a", zeros(4)) +
                                  fullAtom("esds", 0, esdsPayload({0x11, 0x90})) + atom("enda", be16(1)) +
                                  be32(8) + zeros(4));
    QTFilePtr file = openBytes(movie(track(1, "soun", stsd(sampleEntry("mp4a", soundBodyV1(2, 2) + wave)))));
    const QTTrack& t = file->tracks[0];
    EXPECT_EQ(t.endian, 1u);
    // The length excludes the four bytes of version and flags that fullAtom puts in front, so it
    // equals the 27 payload bytes.
    EXPECT_EQ(t.esdsLength, esdsPayload({0x11, 0x90}).size());
    EXPECT_EQ(t.esDescriptor.objectTypeIndication, 0x40);
    // The payload states 128000 as the maximum and 96000 as the average rate, so mixing up the two
    // fields would show.
    EXPECT_EQ(t.esDescriptor.avgBitrate, 96000u);
    ASSERT_EQ(t.esDescriptor.decSpecificInfoLength, 2u);
    EXPECT_EQ(t.esDescriptor.decSpecificInfo[0], 0x11);
    EXPECT_EQ(t.esDescriptor.slPredefined, 2);
}

TEST(QtCodecConfig, EsdsKeepsDecoderInfoLongerThan255Bytes)
{
    Bytes info(300, 0x42);
    // Each length byte carries seven bits, and a set top bit means another byte follows. 0x82 0x2C
    // is 2 * 128 + 44 = 300. The decoder configuration's 0x82 and 60 make 316: 13 fixed bytes, 3
    // for the inner tag and length, and 300 of info.
    Bytes payload = u8(3) + u8(0x80 | 2) + u8(100) + be16(1) + u8(0) + u8(4) + u8(0x80 | 2) + u8(60) + u8(0x20) +
                    u8(0x11) + zeros(3) + be32(0) + be32(0) + u8(5) + u8(0x82) + u8(0x2C) + info;
    QTFilePtr file =
        openBytes(movie(videoTrackWith(fullAtom("esds", 0, payload)) ));
    const QTEsDescriptor& d = file->tracks[0].esDescriptor;
    EXPECT_EQ(d.objectTypeIndication, 0x20);
    EXPECT_EQ(d.decSpecificInfoLength, 300u);
    EXPECT_EQ(d.decSpecificInfo[299], 0x42);
}

TEST(QtCodecConfig, EsdsThatDoesNotFitOrIsEmptyKeepsNoPayload)
{
    // A payload too big for its slot is left out whole, so the length is 0 and not the size of the
    // slot.
    QTFilePtr file = openBytes(movie(videoTrackWith(fullAtom("esds", 0, Bytes(8192, 3)))));
    EXPECT_EQ(file->tracks[0].esdsLength, 0u);
    // An empty esds reads no descriptor from the bytes after it.
    file = openBytes(movie(videoTrackWith(fullAtom("esds", 0, {}) + atom("free", esdsPayload({1, 2})))));
    EXPECT_EQ(file->tracks[0].esdsLength, 0u);
    EXPECT_EQ(file->tracks[0].esDescriptor.decSpecificInfoLength, 0u);
}

// A decoder configuration whose length runs past the esds is no
// configuration: nothing of the esds is kept, and the entry is written anew.
TEST(QtCodecConfig, EsdsWhoseConfigurationRunsPastItIsNotKept)
{
    Bytes payload = esdsPayload({0x11, 0x90});
    // Byte 21 follows the outer tag and length (2), id and flags (3), the inner tag and length
    // (2), 13 fixed bytes and the tag of the configuration (1).
    payload[21] = 0x40;  // the configuration's length: 64 bytes, where the atom holds 2 and a descriptor
    LogCapture log(Logger::WARNING);
    QTFilePtr file = openBytes(movie(track(1, "soun", stsd(sampleEntry("mp4a", soundBodyV1(2, 2) +
                                                                            fullAtom("esds", 0, payload))))));
    const QTTrack& t = file->tracks[0];
    EXPECT_EQ(t.esdsLength, 0u);
    EXPECT_EQ(t.esDescriptor.decSpecificInfoLength, 0u);
    EXPECT_TRUE(t.configDamaged);
    // Empty entry bytes together with configDamaged are what leave no stored entry to copy, so a
    // new one has to be made.
    EXPECT_TRUE(t.sampleEntry.bytes.empty());
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("esds: its decoder configuration runs past the atom"), std::string::npos);
}

TEST(QtCodecConfig, AvcConfigIsHeldAsStored)
{
    Bytes sps(25, 0x67), pps(4, 0x68);
    QTFilePtr file = openBytes(movie(videoTrackWith(avcC({sps}, {pps}, 1))));
    const QTAvcConfig& c = file->tracks[0].avcC;
    EXPECT_EQ(c.profile, 100);
    // Both this byte and the set count keep their reserved bits. A user of the fields must mask
    // them: 0xFF & 3 gives 3, so lengths take 4 bytes, and 0xE1 & 31 gives one set.
    EXPECT_EQ(c.lengthSizeMinusOne, 0xFF);
    EXPECT_EQ(c.spsCount, 0xE1);
    EXPECT_EQ(c.spsLength[0], 25u);
    EXPECT_EQ(c.sps[0][24], 0x67);
    EXPECT_EQ(c.ppsCount, 1);
    EXPECT_EQ(c.ppsLength[0], 4u);
}

TEST(QtCodecConfig, AvcConfigBeyondItsSlotsIsSkippedNotCopied)
{
    std::vector<Bytes> manyPps(255, Bytes{0x68, 1});
    manyPps[40] = Bytes(5000, 0x68);  // past the slots: skipped, reading goes on after it
    Bytes bigSps(9000, 0x67);
    QTFilePtr file = openBytes(movie(videoTrackWith(avcC({bigSps, Bytes{0x67, 2}}, manyPps, 255))));
    const QTAvcConfig& c = file->tracks[0].avcC;
    // The 9000-byte set keeps its place with its length held to the slot, yet reading moves on by
    // the full 9000 bytes. Otherwise the second set would start inside the first and not show its
    // two bytes.
    EXPECT_EQ(c.spsLength[0], QT_SPS_SLOT);
    EXPECT_EQ(c.spsLength[1], 2u);
    EXPECT_EQ(c.sps[1][1], 2);
    EXPECT_EQ(c.ppsCount, QT_MAX_PPS);
    // The last slot checked is filled although the record goes on to 255 sets, so the sets past
    // the slots did not overwrite it.
    EXPECT_EQ(c.ppsLength[31], 2u);
}

namespace {
// An atom of the record's first `size` bytes: what the record held beyond is gone.
Bytes cutTo(Bytes record, std::size_t size)
{
    // Rewriting the size field makes the atom really end at the cut, so its neighbours stay
    // readable and the fault lies inside the record alone. The size must leave at least the 8-byte
    // header.
    record.resize(size);
    const Bytes header = be32(static_cast<std::uint32_t>(size));
    std::copy(header.begin(), header.end(), record.begin());
    return record;
}
}  // namespace

// A set that runs past the atom is dropped, never cut to the bytes there;
// a record whose sets (and a High profile's fields after them) do not end
// where the atom does is marked to be written anew from the sets read.
TEST(QtCodecConfig, AvcSetsEndWhereTheAtomDoesOrTheRecordIsWrittenAnew)
{
    const Bytes sps(25, 0x67), pps(4, 0x68);
    // These three bytes follow the picture sets in a High profile record. The tail passed to the
    // lambda below starts with the number of extension sets.
    const Bytes highFields = u8(0xFD) + u8(0xF8) + u8(0xF8);
    // The record with bytes after its sets, inside its atom.
    const auto high = [&](const Bytes& tail, std::uint8_t profile = 100, std::uint8_t pictureSets = 1) {
        Bytes record = avcC({sps}, {pps}, pictureSets) + highFields + tail;
        record[9] = profile;  // behind the atom's header and the version
        // The size written by avcC does not count the bytes appended since. Cutting to the present
        // length removes nothing and just brings the size field up to date.
        return cutTo(record, record.size());
    };
    // This record is 108 bytes long. The row that cuts 60 leaves 48, with 4 of the 64 bytes of the
    // picture set, though its length still says 64.
    const Bytes longPps = avcC({sps}, {Bytes(64, 0x68)}, 1);
    struct Row {
        const char* what;
        Bytes record;
        std::uint32_t sequenceSets;
        std::uint32_t pictureSets;
        bool damaged;
    };
    // In the row with a count of three, one set is real and the bytes 0xFD 0xF8 after it are taken
    // as the length of the next, 65016, which runs past the atom. In the last row the atom ends
    // after 10 of the 1000 bytes of its sequence set.
    const Row rows[] = {
        {"sets alone", avcC({sps}, {pps}, 1), 1, 1, false},
        {"High fields, no extension", high(u8(0)), 1, 1, false},
        {"High fields and an extension set", high(u8(1) + be16(3) + Bytes(3, 0x6D)), 1, 1, false},
        {"fields after the sets of a Main profile", high(u8(0), 77), 1, 1, true},
        {"an extension set the atom cuts", high(u8(1) + be16(9) + Bytes(3, 0x6D)), 1, 1, true},
        {"a count of three picture sets", high(u8(0), 100, 3), 1, 1, true},
        {"a picture set past the atom", cutTo(longPps, longPps.size() - 60), 1, 0, true},
        {"a sequence set past the atom", cutTo(avcC({Bytes(1000, 0x67)}, {}, 0), 8 + 6 + 2 + 10), 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LogCapture log(Logger::WARNING);
        QTFilePtr file = openBytes(movie(videoTrackWith(row.record + atom("pasp", be32(4) + be32(3)))));
        const QTTrack& t = file->tracks[0];
        // The mask removes the reserved bits stored with the count, so 0xE1 compares as 1.
        EXPECT_EQ(t.avcC.spsCount & 31u, row.sequenceSets);
        EXPECT_EQ(t.avcC.ppsCount, row.pictureSets);
        EXPECT_EQ(t.configDamaged, row.damaged);
        EXPECT_EQ(log.messages().size(), row.damaged ? 1u : 0u);
        EXPECT_EQ(t.paspH, 4u);  // the next atom is still read
    }
}

TEST(QtCodecConfig, HevcUnitsAreKeptWholeUpToTheirSlot)
{
    std::vector<Bytes> nine(9, Bytes{0x40, 0x01, 0x0C});
    Bytes unit1024(1024, 0x42), unit1025(1025, 0x4E), sps(40, 0x42);
    // The second array puts the oversized unit between two that fit, which shows whether reading
    // finds the next unit after dropping one.
    Bytes body = hvcCHeader(3) + hvcArray(0xA0, nine) + hvcArray(0xA1, {unit1024, unit1025, sps}) +
                 hvcArray(0xA2, {Bytes{0x44, 1}});
    LogCapture log(Logger::WARNING);
    QTFilePtr file = openBytes(movie(videoTrackWith(atom("hvcC", body))));
    const QTHevcConfig& c = file->tracks[0].hvcC;
    ASSERT_EQ(c.arrayCount, 3);
    // Nine units are stored and seven kept; the later arrays still have to be found behind the two
    // left over.
    EXPECT_EQ(c.nalCount[0], 7u);
    // The type byte is held as stored, top bit included: 0xA1 is 0x80 | 33.
    EXPECT_EQ(c.nalType[1], 0xA1);
    ASSERT_EQ(c.nalCount[1], 2u);
    EXPECT_EQ(c.nalLength[1][0], 1024u);
    EXPECT_EQ(c.nalUnit[1][0][1023], 0x42);
    EXPECT_EQ(c.nalLength[1][1], 40u);  // the 1025-byte unit is dropped, not cut
    EXPECT_EQ(c.nalType[2], 0xA2);
    EXPECT_EQ(c.nalLength[2][0], 2u);
    // The single warning is for the 1025-byte unit. The two units beyond the seventh in the first
    // array are dropped without one.
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("1025"), std::string::npos);
}

TEST(QtCodecConfig, PixelAspectAndCleanApertureAreRead)
{
    Bytes clap;
    // Eight different values, 10 to 80, so that swapped or shifted fields cannot pass unnoticed.
    for (std::uint32_t i = 1; i <= 8; ++i) clap = clap + be32(i * 10);
    QTFilePtr file = openBytes(movie(videoTrackWith(atom("pasp", be32(40) + be32(33)) + atom("clap", clap))));
    const QTTrack& t = file->tracks[0];
    EXPECT_EQ(t.paspH, 40u);
    EXPECT_EQ(t.paspV, 33u);
    EXPECT_EQ(t.clap[0], 10u);
    EXPECT_EQ(t.clap[7], 80u);
}

namespace {
// Each extension kept, as type and bytes.
std::vector<Bytes> keptExtensions(const QTTrack& track)
{
    std::vector<Bytes> kept;
    // Puts size, type and data back together as the atom helper wrote them, so a kept extension
    // can be compared byte for byte with the one put in. The stored size therefore has to count
    // the 8-byte header.
    for (const QTRawAtom& atom : track.entryExtensions) kept.push_back(be32(atom.size) + Bytes(atom.type.bytes, atom.type.bytes + 4) + atom.data);
    return kept;
}

// The label names the case in a failure, the track is a complete one ready for movie(), and the
// kept atoms are listed in file order.
struct ExtensionCase {
    const char* label;
    Bytes track;
    std::vector<Bytes> kept;
};
}  // namespace

TEST(QtSampleEntry, ExtensionsAreKeptWholeBesideTheCodecConfiguration)
{
    const Bytes fiel = atom("fiel", u8(2) + u8(9));
    const Bytes colr = atom("colr", text("nclx") + be16(9) + be16(18) + be16(9) + u8(0));
    const Bytes pasp = atom("pasp", be32(4) + be32(3));
    const Bytes chan = atom("chan", zeros(4) + be32(0x00650002) + zeros(8));
    const Bytes btrt = atom("btrt", be32(0) + be32(128000) + be32(96000));
    const Bytes wave = atom("wave", atom("frma", text("sowt")) + atom("enda", be16(1)) + zeros(8));
    std::vector<Bytes> seventeen;
    Bytes manyChildren;
    for (std::uint8_t i = 0; i < 17; ++i) {
        // Each atom carries its own index, so the comparison shows which ones were kept and in
        // what order.
        seventeen.push_back(atom("gama", be32(i)));
        manyChildren = manyChildren + seventeen.back();
    }
    // Removes the atom with value 16. The first sixteen, 0 to 15, are what the reader should keep
    // when given all seventeen.
    seventeen.pop_back();
    // In the row that runs past the entry, colr claims 100 bytes but has 18, header included. Just
    // fiel before it is expected, so a bad child does not cost the extensions already read.
    const std::vector<ExtensionCase> cases = {
        {"video: the codec configuration is not one of them",
         videoTrackWith(avcC({Bytes(4, 1)}, {Bytes(2, 2)}, 1) + fiel + colr + pasp), {fiel, colr, pasp}},
        {"sound: neither is the byte order's wave",
         track(1, "soun", stsd(sampleEntry("sowt", soundBodyV1(2, 2) + wave + chan))), {chan}},
        {"sound version 0 of AAC", track(1, "soun", stsd(sampleEntry("mp4a", soundBodyV0(2, 16, 48000) +
            atom("esds", zeros(4) + esdsPayload({0x12, 0x10})) + btrt))), {btrt}},
        {"a terminator is no extension", videoTrackWith(pasp + zeros(8)), {pasp}},
        {"one that runs past the entry is dropped, not cut",
         videoTrackWith(fiel + atomSized(100, "colr", text("nclc") + zeros(6))), {fiel}},
        {"no device has more than sixteen", videoTrackWith(manyChildren), seventeen},
    };
    for (const ExtensionCase& c : cases) {
        SCOPED_TRACE(c.label);
        QTFilePtr file = openBytes(movie(c.track));
        ASSERT_TRUE(file);
        EXPECT_EQ(keptExtensions(file->tracks[0]), c.kept);
    }
}

TEST(QtOpen, LanguageAndMediaHandlerNameAreKeptAsHeld)
{
    // The second hdlr, inside minf, comes after the media's own, so a reader that took each
    // handler name it met would end up with "DataHandler".
    const auto trackWith = [](const Bytes& mdhdLanguage, const Bytes& handlerName) {
        return trak(tkhd(1, 0, 0, 0) +
                    atom("mdia", fullAtom("mdhd", 0, zeros(8) + be32(600) + be32(0) + mdhdLanguage + be16(0)) +
                                     fullAtom("hdlr", 0, text("mhlr") + text("soun") + zeros(12) + handlerName) +
                                     atom("minf", fullAtom("hdlr", 0, text("dhlr") + text("url ") + zeros(12) +
                                                                          u8(11) + text("DataHandler")))));
    };
    {
        QTFilePtr file = openBytes(movie(trackWith(be16(0x7FFF), u8(12) + text("SoundHandler"))));
        const QTTrack& t = file->tracks[0];
        // 0x7FFF is a stored value like others and is reported as present; it must not be confused
        // with a language that is absent.
        EXPECT_EQ(t.language, std::optional<std::uint16_t>(0x7FFF));
        // The name keeps its leading count byte, 12 here, so it is compared with the count and the
        // text together.
        EXPECT_EQ(t.handlerName, u8(12) + text("SoundHandler")) << "the data handler's name is not the track's";
    }
    {
        // A name longer than any name can be is not taken; a header cut
        // before its language leaves it unknown.
        QTFilePtr file = openBytes(movie(trak(tkhd(1, 0, 0, 0) +
            atom("mdia", fullAtom("mdhd", 0, zeros(8) + be32(600) + be32(0)) +
                             fullAtom("hdlr", 0, text("mhlr") + text("vide") + zeros(12) + Bytes(300, 'a'))))));
        const QTTrack& t = file->tracks[0];
        EXPECT_FALSE(t.language.has_value());
        // A count byte and the 255 characters it can announce make 256 bytes, so 300 cannot be a
        // name.
        EXPECT_TRUE(t.handlerName.empty());
    }
}
