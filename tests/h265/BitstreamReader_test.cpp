/*
 * Checks the bit reader on short hand-made byte arrays, so that expected values can be worked out
 * from the bytes beside them. A test builds a reader over such an array, reads, shows or skips
 * some bits, then checks the values and often how many bits remain. The helpers pack bit strings
 * into bytes and turn a thrown runtime error into text that can be compared. Running out of data
 * has a different outcome per operation: reads and look-ahead throw, while skips stop at the end.
 */
#include "h265/BitstreamReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// "0101..." packed MSB first, padded with zero bits to whole bytes.
Bytes fromBits(const std::string& bits)
{
    // Rounds up to whole bytes: 9 bits need 2 bytes, and an empty string gives no bytes.
    Bytes bytes((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            bytes[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return bytes;
}

// Keeps leading zeros, so that a suffix has exactly the width its code needs: binary(5, 4) gives
// "0101".
std::string binary(std::uint64_t value, int width)
{
    std::string text;
    for (int i = width - 1; i >= 0; --i)
        text += ((value >> i) & 1) ? '1' : '0';
    return text;
}

// Passes on only a pointer and a length, so callers keep the vector in a variable that outlives
// the reader.
BitstreamReader readerOver(const Bytes& bytes)
{
    return BitstreamReader(bytes.data(), bytes.size());
}

// A call that does not throw gives "no error", so a missing exception shows up as a text mismatch.
// Other exception types, such as std::invalid_argument, pass through and fail the test.
template <class Call>
std::string runtimeErrorOf(Call call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

// ---- emulation prevention ----

struct EmulationCase {
    const char* name;
    Bytes raw;
    // Paired by index with `expected`; the loop runs over the widths, so `expected` must be at
    // least as long.
    std::vector<unsigned> readWidths;
    std::vector<std::uint32_t> expected;
    std::uint64_t bitsLeft;
};

TEST(BitstreamReaderEmulation, DropsEscapeBytesAtStartMiddleAndEnd)
{
    // An 03 is dropped only after at least two zero bytes, and the count of zeros starts afresh
    // after it: 00 00 03 00 00 03 yields four zero bytes. An escape at the very end leaves no bits
    // behind once the zeros before it are read.
    const std::vector<EmulationCase> cases = {
        {"at start", {0x00, 0x00, 0x03, 0x01}, {24}, {0x000001}, 0},
        {"two escapes", {0x00, 0x00, 0x03, 0x00, 0x00, 0x03}, {32}, {0}, 0},
        {"in the middle", {0xAA, 0x00, 0x00, 0x03, 0x01, 0xBB}, {8, 32}, {0xAA, 0x000001BB}, 0},
        {"last byte", {0x11, 0x00, 0x00, 0x03}, {24}, {0x110000}, 0},
        {"three zeros then escape", {0x00, 0x00, 0x00, 0x03, 0x01}, {32}, {0x00000001}, 0},
        {"single zero is no escape", {0x00, 0x03, 0x00}, {24}, {0x000300}, 0},
        {"00 00 04 is no escape", {0x00, 0x00, 0x04}, {24}, {0x000004}, 0},
        {"escape before data left", {0x00, 0x00, 0x03, 0x80, 0x7F}, {16, 8}, {0, 0x80}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitstreamReader reader = readerOver(c.raw);
        for (std::size_t i = 0; i < c.readWidths.size(); ++i)
            EXPECT_EQ(reader.readBits(c.readWidths[i]), c.expected[i]);
        EXPECT_EQ(reader.bitsAvailable(), c.bitsLeft);
    }
}

TEST(BitstreamReaderEmulation, EscapeIsNeverDeliveredBitByBit)
{
    const Bytes raw = {0x00, 0x00, 0x03, 0x80};
    BitstreamReader reader = readerOver(raw);
    std::string bits;
    // Four raw bytes carry only 24 bits of payload. A delivered escape would put 00000011 in the
    // third group of eight, and the 25th read below would succeed.
    for (int i = 0; i < 24; ++i)
        bits += reader.readBit() ? '1' : '0';
    EXPECT_EQ(bits, std::string(16, '0') + "10000000");
    EXPECT_THROW(reader.readBit(), std::runtime_error);
}

// ---- fixed-width reads ----

TEST(BitstreamReaderBits, ReadsAcrossByteBoundaries)
{
    // The bits are 10110011 01010101, taken as 101, then 100110101 across the byte boundary, then
    // 0101.
    const Bytes raw = {0xB3, 0x55};
    BitstreamReader reader = readerOver(raw);
    EXPECT_EQ(reader.readBits(3), 0b101u);
    EXPECT_EQ(reader.readBits(9), 0b100110101u);
    EXPECT_EQ(reader.readBits(4), 0b0101u);
}

TEST(BitstreamReaderBits, ZeroAndThirtyTwoBits)
{
    const Bytes raw = {0xFF, 0xFF, 0xFF, 0xFF};
    BitstreamReader reader = readerOver(raw);
    EXPECT_EQ(reader.readBits(0), 0u);
    EXPECT_EQ(reader.bitsAvailable(), 32u);
    EXPECT_EQ(reader.readBits(32), 0xFFFFFFFFu);
    // A read of no bits succeeds even at the end, where a read of one bit would throw.
    EXPECT_EQ(reader.readBits(0), 0u);
}

TEST(BitstreamReaderBits, MoreThanThirtyTwoBitsIsRefusedBeforeReading)
{
    // Five bytes leave 39 bits after the first read, enough for 33, so only the width can be the
    // reason for refusal. The count is still 39 afterwards because the width is checked before
    // anything is consumed.
    const Bytes raw = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    BitstreamReader reader = readerOver(raw);
    reader.readBits(1);
    try {
        reader.readBits(33);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "BitstreamReader num=33");
    }
    EXPECT_EQ(reader.bitsAvailable(), 39u);
    EXPECT_THROW(reader.readBits(std::numeric_limits<std::uint64_t>::max()), std::invalid_argument);
}

TEST(BitstreamReaderBits, ReadingPastTheEndThrowsAndKeepsWhatWasRead)
{
    const Bytes raw = {0xA5, 0x5A};
    BitstreamReader reader = readerOver(raw);
    EXPECT_EQ(reader.readBits(16), 0xA55Au);
    EXPECT_EQ(runtimeErrorOf([&] { reader.readBit(); }), "BitstreamReader: not enought data");

    // Four bits remain when eight are asked for. The failed read uses them up, so the reader ends
    // at 0 bits, unlike a failed look-ahead, which stays where it was.
    BitstreamReader partial = readerOver(raw);
    partial.readBits(12);
    EXPECT_EQ(runtimeErrorOf([&] { partial.readBits(8); }), "BitstreamReader: not enought data");
    EXPECT_EQ(partial.bitsAvailable(), 0u);
}

TEST(BitstreamReaderBits, EmptyBufferHasNothingToRead)
{
    BitstreamReader reader(nullptr, 0);
    EXPECT_EQ(reader.bitsAvailable(), 0u);
    EXPECT_FALSE(reader.bitsToStartCode().has_value());
    EXPECT_EQ(reader.readBits(0), 0u);
    reader.skipBits(100);
    EXPECT_EQ(runtimeErrorOf([&] { reader.readBits(1); }), "BitstreamReader: not enought data");
}

// Callers can look ahead with a copy and go on with the original: after 4 bits of 12 34, the copy
// reads 0x23 and the original still continues at 0x2.
TEST(BitstreamReaderBits, CopyIsAnIndependentCursor)
{
    const Bytes raw = {0x12, 0x34};
    BitstreamReader reader = readerOver(raw);
    reader.readBits(4);
    BitstreamReader copy = reader;
    EXPECT_EQ(copy.readBits(8), 0x23u);
    EXPECT_EQ(reader.readBits(4), 0x2u);
}

// ---- look-ahead ----

TEST(BitstreamReaderShow, ShowsWithoutMoving)
{
    const Bytes raw = {0x5C, 0x00, 0x00, 0x03, 0x7E};
    BitstreamReader reader = readerOver(raw);
    EXPECT_EQ(reader.showBits(8), 0x5Cu);
    EXPECT_EQ(reader.readBits(8), 0x5Cu);
    // Takes both zero bytes, so the next raw byte is the escape. Look-ahead must pass over it too
    // and show 7E, with 8 bits left rather than 16.
    reader.readBits(16);
    EXPECT_EQ(reader.showBits(8), 0x7Eu);
    EXPECT_EQ(reader.bitsAvailable(), 8u);
}

TEST(BitstreamReaderShow, LookingPastTheEndThrowsAndLeavesThePosition)
{
    const Bytes raw = {0xF0};
    BitstreamReader reader = readerOver(raw);
    reader.readBits(4);
    EXPECT_EQ(runtimeErrorOf([&] { reader.showBits(8); }), "BitstreamReader: not enought data");
    EXPECT_EQ(reader.bitsAvailable(), 4u);
    EXPECT_EQ(reader.readBits(4), 0u);
}

// Too wide a look-ahead ends the process instead of throwing as a read does, so it takes a death
// test. GoogleTest runs suites named this way before the others.
TEST(BitstreamReaderShowDeathTest, MoreThanThirtyTwoBitsStopsTheProcess)
{
    // 64 bits are at hand, so lack of data cannot be what stops the call.
    const Bytes raw(8, 0xFF);
    const BitstreamReader reader = readerOver(raw);
    EXPECT_DEATH(reader.showBits(33), "h265/BitstreamReader: showBits: num <= 32");
}

// ---- skipping ----

TEST(BitstreamReaderSkip, SkipsBitsAndBytes)
{
    const Bytes raw = {0xE5, 0xC3, 0x81};
    BitstreamReader reader = readerOver(raw);
    // 0xE5 is 11100101: without its first three bits, the next four are 0010.
    reader.skipBits(3);
    EXPECT_EQ(reader.bitsAvailable(), 21u);
    EXPECT_EQ(reader.readBits(4), 0b0010u);
    // One bit left in byte 0: skipping 8 lands on the last bit of byte 1.
    reader.skipBits(8);
    EXPECT_EQ(reader.bitsAvailable(), 9u);
    EXPECT_EQ(reader.readBits(1), 1u);
    EXPECT_EQ(reader.readBits(8), 0x81u);
}

TEST(BitstreamReaderSkip, RemainderCarriesIntoTheNextByte)
{
    const Bytes raw = {0xFF, 0x0F};
    BitstreamReader reader = readerOver(raw);
    reader.readBits(3);
    // Five of the seven bits finish byte 0 and two come from 0x0F, which leaves 001111.
    reader.skipBits(7);
    EXPECT_EQ(reader.bitsAvailable(), 6u);
    EXPECT_EQ(reader.readBits(6), 0b001111u);
}

TEST(BitstreamReaderSkip, StepsOverEscapeBytes)
{
    const Bytes raw = {0x00, 0x00, 0x03, 0xAB, 0x00, 0x00, 0x03, 0xCD};
    BitstreamReader reader = readerOver(raw);
    reader.skipBits(16);
    EXPECT_EQ(reader.readBits(8), 0xABu);
    // Starts the long skip in mid-byte and crosses both escapes. 4 + 36 bits are the five payload
    // bytes 00 00 AB 00 00; the escapes do not count towards the distance.
    BitstreamReader across = readerOver(raw);
    across.skipBits(4);
    across.skipBits(36);
    EXPECT_EQ(across.readBits(8), 0xCDu);
}

TEST(BitstreamReaderSkip, StopsAtTheEnd)
{
    const Bytes raw = {0xAA, 0xBB};
    // The exact length, one bit more, a count too large for 32 bits, and the largest count, which
    // would wrap around if added to a nonzero position.
    for (std::uint64_t count : {std::uint64_t{16}, std::uint64_t{17}, std::uint64_t{1} << 40,
                                std::numeric_limits<std::uint64_t>::max()}) {
        SCOPED_TRACE(count);
        BitstreamReader reader = readerOver(raw);
        reader.skipBits(count);
        EXPECT_EQ(reader.bitsAvailable(), 0u);
        EXPECT_FALSE(reader.bitsToStartCode().has_value());
        EXPECT_EQ(runtimeErrorOf([&] { reader.readBit(); }), "BitstreamReader: not enought data");
        reader.skipBits(count);
        EXPECT_EQ(reader.bitsAvailable(), 0u);
    }
}

// ---- Exp-Golomb codes ----

TEST(BitstreamReaderExpGolomb, SmallUnsignedCodes)
{
    // A code is n zeros, a one and n more bits, and its value is 2^n - 1 plus those bits: 00100 is
    // 3 + 0, and 0001000 is 7 + 0.
    const Bytes raw = fromBits("1" "010" "011" "00100" "0001000");
    BitstreamReader reader = readerOver(raw);
    for (std::uint32_t expected : {0u, 1u, 2u, 3u, 7u})
        EXPECT_EQ(reader.readUE(), expected);
}

TEST(BitstreamReaderExpGolomb, LargestUnsignedCode)
{
    // 31 zeros and a suffix of all ones: (2^31 - 1) + (2^31 - 1) = 2^32 - 2.
    const Bytes raw = fromBits(std::string(31, '0') + "1" + std::string(31, '1'));
    BitstreamReader reader = readerOver(raw);
    EXPECT_EQ(reader.readUE(), 4294967294u);
}

TEST(BitstreamReaderExpGolomb, ThirtyTwoLeadingZerosGiveZero)
{
    // Only the zeros and the one are consumed, 33 of 40 bits; no suffix is read, so the 7 ones
    // stay.
    const Bytes raw = fromBits(std::string(32, '0') + "1" + "1111111");
    BitstreamReader reader = readerOver(raw);
    EXPECT_EQ(reader.readUE(), 0u);
    EXPECT_EQ(reader.bitsAvailable(), 7u);
}

TEST(BitstreamReaderExpGolomb, CodeAcrossAnEscapeByte)
{
    // RBSP 00 00 01 FF FF FE: 23 zeros, a one, 23 ones.
    const Bytes raw = {0x00, 0x00, 0x03, 0x01, 0xFF, 0xFF, 0xFE};
    // (2^23 - 1) + (2^23 - 1) = 2^24 - 2. If the 03 were kept, its first set bit would end the run
    // at 22 zeros and change the value.
    BitstreamReader reader = readerOver(raw);
    EXPECT_EQ(reader.readUE(), (1u << 24) - 2);
}

TEST(BitstreamReaderExpGolomb, TruncatedCodesThrow)
{
    // The first ends before any one bit; the other two end right after it, with 7 and 15 suffix
    // bits still due.
    const std::vector<Bytes> truncated = {{0x00, 0x00}, {0x01}, {0x00, 0x01}};
    for (const auto& raw : truncated) {
        BitstreamReader reader = readerOver(raw);
        EXPECT_EQ(runtimeErrorOf([&] { reader.readUE(); }), "BitstreamReader: not enought data");
        BitstreamReader signedReader = readerOver(raw);
        EXPECT_EQ(runtimeErrorOf([&] { signedReader.readSE(); }),
                  "BitstreamReader: not enought data");
    }
}

TEST(BitstreamReaderExpGolomb, SignedCodes)
{
    // Signed values come from the unsigned ones 0, 1, 2, 3, 4: an odd k gives (k + 1) / 2, an even
    // k gives -k / 2.
    const Bytes raw = fromBits("1" "010" "011" "00100" "00101");
    BitstreamReader reader = readerOver(raw);
    for (std::int32_t expected : {0, 1, -1, 2, -2})
        EXPECT_EQ(reader.readSE(), expected);
}

TEST(BitstreamReaderExpGolomb, LargestSignedCodesDoNotOverflow)
{
    const std::string prefix = std::string(31, '0') + "1";
    // The unsigned value is (2^31 - 1) + (2^31 - 2) = 2^32 - 3, which is odd and maps to 2^31 - 1.
    // The suffix below is one greater, giving 2^32 - 2 and so -(2^31 - 1).
    const Bytes odd = fromBits(prefix + binary(0x7FFFFFFE, 31));
    const Bytes even = fromBits(prefix + binary(0x7FFFFFFF, 31));
    BitstreamReader oddReader = readerOver(odd);
    BitstreamReader evenReader = readerOver(even);
    EXPECT_EQ(oddReader.readSE(), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(evenReader.readSE(), -std::numeric_limits<std::int32_t>::max());
}

// ---- start codes ----

struct StartCodeCase {
    const char* name;
    Bytes raw;
    unsigned bitsReadFirst;
    // Bits from the read position to the first zero byte of the code; nullopt when none is
    // reported, which differs from a distance of 0.
    std::optional<std::uint64_t> expected;
};

TEST(BitstreamReaderStartCode, DistanceFromTheReadPosition)
{
    // A fourth, leading zero belongs to the code, so both forms give 32. Starting 3 bits in, a
    // code at byte 3 is 24 - 3 = 21 bits away. With the reader at byte 4, the code there is passed
    // and the one at byte 10 is found: 6 * 8 = 48. A code with no byte after it is not reported.
    const std::vector<StartCodeCase> cases = {
        {"three-byte code", {0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x01, 0x55, 0x66}, 0, 32},
        {"four-byte code", {0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0x01, 0x55}, 0, 32},
        {"from mid-byte", {0x11, 0x22, 0x33, 0x00, 0x00, 0x01, 0x44, 0x55}, 3, 21},
        {"one bit left in the byte", {0x11, 0x00, 0x00, 0x01, 0x22, 0x33}, 7, 1},
        {"code at the read position is passed",
         {0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x01, 0x55, 0x66, 0x77, 0x00, 0x00, 0x01, 0x88, 0x99},
         32, 48},
        {"code at byte 0 of a fresh reader", {0x00, 0x00, 0x01, 0x55, 0x66, 0x77}, 0, std::nullopt},
        {"no code", {0x00, 0x00, 0x02, 0x00, 0x00, 0x03, 0x01, 0x11}, 0, std::nullopt},
        {"too short to hold one", {0x00, 0x00, 0x01}, 0, std::nullopt},
        {"code in the last three bytes", {0x11, 0x22, 0x00, 0x00, 0x01}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitstreamReader reader = readerOver(c.raw);
        reader.skipBits(c.bitsReadFirst);
        EXPECT_EQ(reader.bitsToStartCode(), c.expected);
    }
}

}
