/*
 * Checks the calls that move single fields between a file record and memory, the four-character
 * codes, and the dump lines printed on the way. A Scratch puts a QTFile over a temporary stream,
 * for reading or for writing. Write cases look at the stored bytes through written(), and the
 * round trips feed those bytes to a second Scratch that reads. Print cases capture standard output
 * and compare it to the character, so column widths count.
 */
#include "atom_builder.h"
#include "qt/dump.h"
#include "qt/field_transfer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qttest;

namespace {

// A file record over a scratch file, in either direction.
class Scratch {
public:
    // The bytes are stored first and the stream rewound, so reading starts at offset 0. Only a
    // reading record gets a limit, set to the number of bytes given.
    explicit Scratch(char mode, const Bytes& bytes = {}, std::uint32_t dumpMask = 0) : m_handle(std::tmpfile())
    {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), m_handle);
        std::rewind(m_handle);
        m_file = std::make_unique<QTFile>("scratch", m_handle, mode, dumpMask);
        if (mode == 'r') m_file->readLimit = bytes.size();
    }
    // Scratch opened the stream and closes it here; m_file is destroyed after this body has run.
    ~Scratch() { std::fclose(m_handle); }
    QTFile* operator->() { return m_file.get(); }
    QTFile* get() { return m_file.get(); }
    // The flush and rewind are needed before a stream that was written to may be read. The stream
    // is left at its end while the record's own position stays as it was, so call this after the
    // last write.
    Bytes written()
    {
        std::fflush(m_handle);
        std::rewind(m_handle);
        Bytes out;
        // c is an int so that a stored byte 0xFF is not taken for EOF.
        for (int c; (c = std::fgetc(m_handle)) != EOF;) out.push_back(static_cast<std::uint8_t>(c));
        return out;
    }

private:
    std::FILE* m_handle;
    std::unique_ptr<QTFile> m_file;
};

// GoogleTest allows one capture of standard output at a time, so the action must not start
// another.
template <typename F>
std::string printedBy(F action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(QtFieldTransfer, Rw32beWritesMostSignificantFirstAndReadsItBack)
{
    Scratch out('w');
    std::uint32_t value = 0x12345678;
    EXPECT_TRUE(rw32be(out.get(), &value, "x", 1));
    EXPECT_EQ(out->position, 4u);
    EXPECT_EQ(out.written(), (Bytes{0x12, 0x34, 0x56, 0x78}));

    Scratch in('r', Bytes{0x12, 0x34, 0x56, 0x78});
    std::uint32_t back = 0;
    EXPECT_TRUE(rw32be(in.get(), &back, "x", 1));
    EXPECT_EQ(back, 0x12345678u);
}

TEST(QtFieldTransfer, FixedPointWritesAndReads)
{
    struct Case {
        double value;
        Bytes bytes;
    };
    // The format has 16 bits before the point and 16 after: 72.0 becomes 72 * 65536 = 0x00480000.
    for (const Case& c : {Case{1.0, {0, 1, 0, 0}}, Case{72.0, {0, 0x48, 0, 0}}}) {
        Scratch out('w');
        double v = c.value;
        rwfix32(out.get(), &v, nullptr, 1);
        EXPECT_EQ(out.written(), c.bytes) << c.value;
    }
    // 0x00018000 / 65536 is 1.5. The bytes FF FF 00 00 have to be read as unsigned, since a signed
    // reading would give -1.
    for (const Case& c : {Case{1.5, {0, 1, 0x80, 0}}, Case{65535.0, {0xFF, 0xFF, 0, 0}}}) {
        Scratch in('r', c.bytes);
        double v = 0;
        rwfix32(in.get(), &v, nullptr, 1);
        EXPECT_EQ(v, c.value);
    }
    Scratch out16('w');
    double one = 1.0;
    rwfix16(out16.get(), &one, nullptr, 1);
    EXPECT_EQ(out16.written(), (Bytes{1, 0}));
}

// In C++ converting a NaN or a double too large for the integer type is undefined, so these must
// be caught before the cast. A negative number that fits is kept in two's complement: -1.0 * 65536
// is 0xFFFF0000.
TEST(QtFieldTransfer, FixedPointOfValuesOutOfRangeIsZero)
{
    EXPECT_EQ(dbltofix32(NAN), 0u);
    EXPECT_EQ(dbltofix32(1e300), 0u);
    EXPECT_EQ(dbltofix16(-INFINITY), 0u);
    EXPECT_EQ(dbltofix32(-1.0), 0xFFFF0000u);
}

// This shows that the two directions agree, not which byte order is stored. 96000 is exact in a
// double, so plain equality will do.
TEST(QtFieldTransfer, Rw64floatRoundTrips)
{
    Scratch out('w');
    double rate = 96000.0;
    rw64float(out.get(), &rate, nullptr, 1);
    Scratch in('r', out.written());
    double back = 0;
    rw64float(in.get(), &back, nullptr, 1);
    EXPECT_EQ(back, 96000.0);
}

TEST(QtFieldTransfer, DescriptorSizesTakeSevenBitsPerByteUpToFourBytes)
{
    struct Case {
        Bytes bytes;
        std::uint32_t size;
        std::uint64_t width;
    };
    // The top bit of a byte says that another follows: 81 7F is (1 << 7) + 127 = 255. Four bytes
    // give 28 bits at most, so the fifth byte of the last case stays unread although the fourth
    // asks for more.
    for (const Case& c : {Case{{0x80, 0x80, 0x80, 0x22}, 0x22, 4}, Case{{0x81, 0x7F}, 255, 2}, Case{{0x05}, 5, 1},
                          Case{{0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 0x0FFFFFFF, 4}}) {
        Scratch in('r', c.bytes);
        EXPECT_EQ(readdescrsz(in.get(), nullptr, 1), c.size);
        EXPECT_EQ(in->position, c.width);
    }
}

TEST(QtFieldTransfer, WrittenDescriptorSizesReadBack)
{
    struct Case {
        std::uint32_t size;
        bool shortest;
        std::uint32_t width;
    };
    // The widths change at powers of 2^7: 127 fits one byte, 128 needs two, 16384 three and
    // 0x200000 four. Without the shortest form even 5 takes four bytes.
    for (const Case& c : {Case{127, true, 1}, Case{128, true, 2}, Case{16383, true, 2}, Case{16384, true, 3},
                          Case{0x200000, true, 4}, Case{5, false, 4}}) {
        Scratch out('w');
        EXPECT_EQ(writedescrsz(out.get(), c.size, c.shortest, nullptr, 1), c.width);
        Scratch in('r', out.written());
        EXPECT_EQ(readdescrsz(in.get(), nullptr, 1), c.size);
        EXPECT_EQ(in->position, c.width);
    }
}

TEST(QtFieldTransfer, ShortReadLeavesZerosAndStillAdvances)
{
    Scratch in('r', Bytes{0xAB, 0xCD});
    // Starting from all ones shows that the two missing bytes are set to zero and not just left
    // alone.
    std::uint32_t value = 0xFFFFFFFF;
    EXPECT_FALSE(rw32be(in.get(), &value, nullptr, 1));
    EXPECT_EQ(value, 0xABCD0000u);
    EXPECT_EQ(in->position, 4u);
}

TEST(QtFieldTransfer, NothingIsReadAtOrPastTheReadLimit)
{
    Scratch in('r', Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    // The limit falls inside the second field, so its bytes 7 and 8 come back as zeros although
    // the file holds them.
    in->readLimit = 6;
    std::uint32_t first = 0, second = 0;
    EXPECT_TRUE(rw32be(in.get(), &first, nullptr, 1));
    EXPECT_FALSE(rw32be(in.get(), &second, nullptr, 1));
    EXPECT_EQ(second, 0x05060000u);
    // The file stays in step with the counted position.
    in->readLimit = UINT64_MAX;
    in->seek(4);
    EXPECT_TRUE(rw32be(in.get(), &second, nullptr, 1));
    EXPECT_EQ(second, 0x05060708u);
}

TEST(QtFourChar, ComparesWithTextOfExactlyFourCharacters)
{
    QTFOURCHAR mdat = mkfourchar("mdat");
    EXPECT_TRUE(fourchareq(mdat, "mdat"));
    EXPECT_FALSE(fourchareq(mdat, "mda"));
    EXPECT_FALSE(fourchareq(mdat, "mdat "));
}

TEST(QtFourChar, MakesFromAtMostFourCharactersPaddedWithZeros)
{
    EXPECT_EQ(mkfourchar("ab"), (QTFOURCHAR{{'a', 'b', 0, 0}}));
    EXPECT_EQ(mkfourchar("abcdef"), mkfourchar("abcd"));
    EXPECT_FALSE(mkfourchar("").isSet());
}

TEST(QtFourChar, OrdersByTheFourthCharacterFirst)
{
    EXPECT_TRUE(mkfourchar("mdat") < mkfourchar("moov"));
    EXPECT_TRUE(mkfourchar("stsd") < mkfourchar("stts"));
    // The fourth characters decide, 'a' before 'b', although the first ones would order the codes
    // the other way.
    EXPECT_TRUE(mkfourchar("zzza") < mkfourchar("aaab"));
    EXPECT_FALSE(mkfourchar("moov") < mkfourchar("moov"));
}

TEST(QtFourChar, ShowsControlBytesAsDotsAndAnUnsetCodeAsNothing)
{
    EXPECT_STREQ(fourcharstr(mkfourchar("avc1")), "avc1");
    // A byte above ASCII, such as 0xA9, is shown as a dot just like the control bytes.
    EXPECT_STREQ(fourcharstr(QTFOURCHAR{{'a', '\n', 0x1B, 0xA9}}), "a...");
    EXPECT_STREQ(fourcharstr(QTFOURCHAR{}), "");
}

TEST(QtDumpLine, IndentsByLevelAndPadsToTheValueColumn)
{
    Scratch in('r', Bytes{0, 0, 0, 42}, 1);
    in->level = 2;
    std::uint32_t v = 0;
    EXPECT_EQ(printedBy([&] { rw32be(in.get(), &v, "mvhd.timescale", 1); }),
              "|  |  rw32be                  at           0 (mvhd.timescale  ):         42  (00 00 00 2A )\n");

    // Idle (level -1): no bar, seven paddings.
    Scratch idle('r', Bytes{'m', 'd', 'a', 't'}, 1);
    // The 21 is seven paddings of three characters each. Unlike fourcharstr, dumpfourchar shows an
    // unset code as four dots.
    const std::string afterColumn(5 + 1 + 21, ' ');
    EXPECT_EQ(printedBy([&] { dumpfourchar(idle.get(), mkfourchar("md\x01t")); }), "[md.t]" + afterColumn + "\n");
    EXPECT_EQ(printedBy([&] { dumpfourchar(idle.get(), QTFOURCHAR{}); }), "[....]" + afterColumn + "\n");
}

TEST(QtDumpLine, ShowsLargeValuesExactly)
{
    // 2^24 + 1 is the first whole number a float cannot hold; a value passed through one would
    // print as 16777216.
    Scratch in('r', be64((1ull << 24) + 1), 1);
    in->level = 0;
    EXPECT_EQ(printedBy([&] {
                  std::uint64_t v = 0;
                  rw64be(in.get(), &v, "atom.exsize", 1);
              }),
              "rw64be                        at           0 (atom.exsize      ):   16777217  (00 00 00 00 01 00 00 01 )\n");
}

TEST(QtDumpLine, DescriptorSizeShowsTheOffsetOfItsFirstByte)
{
    // The leading byte moves the descriptor size to offset 1, so the expected offset differs both
    // from 0 and from the position after the read, 5.
    Scratch in('r', Bytes{0, 0x80, 0x80, 0x80, 0x22}, 1);
    in->level = 0;
    in->seek(1);
    EXPECT_EQ(printedBy([&] { readdescrsz(in.get(), "esds.tag03len", 1); }),
              "readdescrsz                   at           1 (esds.tag03len   ):         34\n");
}

TEST(QtDumpLine, PrintsNothingWithoutTheDumpBit)
{
    Scratch in('r', Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 2);
    EXPECT_EQ(printedBy([&] {
                  std::uint32_t v = 0;
                  rw32be(in.get(), &v, "label", 1);
                  dumpfourchar(in.get(), mkfourchar("moov"));
                  // Here the mask bit matches, but a field without a label gets no line either.
                  rw32be(in.get(), &v, nullptr, 2);
              }),
              "");
}

TEST(QtDumpText, HexShowsAtMost48BytesInUpperCase)
{
    Bytes bytes(60, 0xab);
    std::string shown = hexstr(bytes.data(), 60);
    EXPECT_EQ(shown.size(), 48u * 3);
    EXPECT_EQ(shown.substr(0, 6), "AB AB ");
    EXPECT_STREQ(hexstr(bytes.data(), 0), "");
    EXPECT_STREQ(repeatstr("|  ", -1), "");
    // 2046 is 682 copies of three characters, so text that is too long ends after a whole copy.
    EXPECT_EQ(std::string(repeatstr("abc", 10000)).size(), 2046u);
    EXPECT_EQ(std::string(repeatchar('x', 5000)).size(), 1023u);
}

TEST(QtMkp, HoldsOneValuePerType)
{
    std::uint32_t* a = MKP<std::uint32_t>(7);
    EXPECT_EQ(*a, 7u);
    EXPECT_EQ(*MKP(std::uint16_t{3}), 3u);
    EXPECT_EQ(*MKP(2.5), 2.5);
    EXPECT_EQ(bswap<std::uint32_t>(0x11223344), 0x44332211u);
    // The expected value is that of a little-endian host, where the lowest byte moves to the top.
    EXPECT_EQ(htomsb<std::int64_t>(1), std::int64_t{1} << 56);
}
