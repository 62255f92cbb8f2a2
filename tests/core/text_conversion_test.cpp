/*
 * Pins the exact output of the text and big-endian helpers on literal bytes, including zero and
 * negative lengths, which must give an empty string.
 */
#include "core/byte_helpers.h"
#include "core/text_conversion.h"

#include <gtest/gtest.h>

TEST(TextConversion, ToString)
{
    EXPECT_EQ(to_string<int>(0), "0");
    EXPECT_EQ(to_string<int>(12), "12");
    // Written as a subtraction because 2147483648 does not fit a 32-bit int literal.
    EXPECT_EQ(to_string<int>(-2147483647 - 1), "-2147483648");
}

TEST(TextConversion, ToHexStringPutsABlankAfterEveryLowerCaseByte)
{
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(to_hex_string(bytes, 3), "00 ab 7f ");
    // Where char is signed, '\xff' is -1; it must still print as two digits, "ff".
    const char signedBytes[] = {'\x05', '\xff'};
    EXPECT_EQ(to_hex_string(signedBytes, 1), "05 ");
    EXPECT_EQ(to_hex_string(signedBytes, 2), "05 ff ");
    EXPECT_EQ(to_hex_string(bytes, 0), "");
    EXPECT_EQ(to_hex_string(bytes, -4), "");
}

TEST(ByteHelpers, BigEndianReaders)
{
    const std::uint8_t small[] = {0x00, 0x00, 0x01, 0x00};
    const std::uint8_t ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The fourth byte counts 2^32, so a result cut to 32 bits would be 0.
    const std::uint8_t wide[] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    const std::uint8_t mixed[] = {0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    EXPECT_EQ(readBE32(small), 256u);
    EXPECT_EQ(readBE32(ones), 4294967295u);
    EXPECT_EQ(readBE64(wide), 4294967296u);
    EXPECT_EQ(readBE64(mixed), 0x8102030405060788u);
}

TEST(ByteHelpers, PrintableTextShowsControlBytesAsDots)
{
    const std::uint8_t bytes[] = {0x41, 0x00, 0x7F, 0x80, 0x81, 0x1B, 0x20, 0x7E};
    EXPECT_EQ(bytesToString(bytes, 8, true), "A..... ~");
    // The length 5 is needed: without it the expected string would end at the zero byte, as "A".
    EXPECT_EQ(bytesToString(bytes, 5, false), std::string("A\x00\x7F\x80\x81", 5));
    EXPECT_EQ(bytesToString(bytes, 0, true), "");
    EXPECT_EQ(bytesToString(bytes, -1, false), "");

    const std::uint8_t fourcc[] = {'a', 'v', 'c', '\n'};
    EXPECT_EQ(fourccToString(fourcc, true), "avc.");
    EXPECT_EQ(fourccToString(fourcc, false), "avc\n");
}
