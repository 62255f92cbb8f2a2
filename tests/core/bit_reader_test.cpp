/*
 * Checks bit-level reading and Exp-Golomb decoding against hand-worked values, then with random
 * reads. Test bytes go into a heap block of their own, and a reader made over that block starts at
 * bit 0. Each read moves the reader's position, while a peek leaves it where it was. A failed read
 * or peek turns ok() false, which is also what ends a round of the random test.
 */
#include "core/bit_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {
// A heap copy of exactly the given bytes, so that any read past them is an
// AddressSanitizer report.
class ExactBuffer {
public:
    explicit ExactBuffer(std::vector<std::uint8_t> bytes)
        : m_size(bytes.size())
        , m_bytes(new std::uint8_t[bytes.size() ? bytes.size() : 1])
    {
        std::copy(bytes.begin(), bytes.end(), m_bytes.get());
    }
    // "0010 1" style: digits only, padded with zeros to whole bytes.
    static ExactBuffer fromBits(const std::string& text)
    {
        std::vector<std::uint8_t> bytes;
        int used = 0;
        for (const char c : text) {
            if (c != '0' && c != '1') continue;
            if (used % 8 == 0) bytes.push_back(0);
            // "0010 1" sets 0x20 at the third digit and 0x08 at the fifth, giving the byte 0x28;
            // the reader then has 8 bits, the last three of them padding.
            if (c == '1') bytes.back() |= static_cast<std::uint8_t>(0x80 >> (used % 8));
            ++used;
        }
        return ExactBuffer(bytes);
    }
    // The reader points into m_bytes, so this buffer must outlive it.
    BitReader reader() const { return BitReader(m_bytes.get(), static_cast<std::uint32_t>(m_size * 8)); }

private:
    std::size_t m_size;
    std::unique_ptr<std::uint8_t[]> m_bytes;
};
}

TEST(BitReader, ReadsFieldsMostSignificantBitFirst)
{
    {
        const ExactBuffer buffer({0xA5, 0xFF});
        BitReader bits = buffer.reader();
        EXPECT_EQ(bits.readBits(4), 0xAu);
        EXPECT_EQ(bits.readBits(8), 0x5Fu);
        EXPECT_EQ(bits.bitsLeft(), 4u);
        EXPECT_TRUE(bits.ok());
    }
    {
        const ExactBuffer buffer({0x12, 0x34, 0x56, 0x78, 0x9A});
        BitReader bits = buffer.reader();
        EXPECT_EQ(bits.readBits(4), 0x1u);
        EXPECT_EQ(bits.readBits(32), 0x23456789u);
        EXPECT_EQ(bits.bitsLeft(), 4u);
        EXPECT_EQ(bits.readBits(4), 0xAu);
        EXPECT_TRUE(bits.ok());
        EXPECT_EQ(bits.sizeInBits(), 40u);
        // data() must still be the start of the buffer after reads, or this restart would not give
        // 0x12345678.
        bits.init(bits.data(), 40);
        EXPECT_EQ(bits.readBits(32), 0x12345678u);
    }
}

TEST(BitReader, ZeroBitsAndOversizedReads)
{
    const ExactBuffer buffer({0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    BitReader bits = buffer.reader();
    EXPECT_EQ(bits.readBits(0), 0u);
    EXPECT_EQ(bits.bitsLeft(), 40u);
    EXPECT_TRUE(bits.ok());
    // Refused for its width, not for lack of data: 40 bits are left but the result holds 32.
    EXPECT_EQ(bits.readBits(33), 0u);
    EXPECT_FALSE(bits.ok());
}

TEST(BitReader, PeekLeavesThePositionButKeepsTheError)
{
    const ExactBuffer buffer({0xC3});
    BitReader bits = buffer.reader();
    EXPECT_EQ(bits.peekBits(2), 3u);
    EXPECT_EQ(bits.readBits(4), 0xCu);
    // Five bits are asked for with four left. The peek yields 0 and sets the error, yet the last
    // four bits can still be read below.
    EXPECT_EQ(bits.peekBits(5), 0u);
    EXPECT_FALSE(bits.ok());
    EXPECT_EQ(bits.bitsLeft(), 4u);
    EXPECT_EQ(bits.readBits(4), 0x3u);
}

TEST(BitReader, ExpGolombCodes)
{
    struct Case {
        const char* bits;
        std::uint32_t ue;
        std::int32_t se;
    };
    // A code is n zeros, a 1 and n more bits, worth 2^n - 1 plus those bits: "00101" is 3 + 1 = 4.
    // The signed reading maps odd values up and even ones down, so 3 becomes 2 and 4 becomes -2.
    // The last row has 31 zeros: 0x7FFFFFFF + 0x7FFFFFFF = 0xFFFFFFFE.
    const Case cases[] = {
        {"1", 0, 0},
        {"010", 1, 1},
        {"011", 2, -1},
        {"00100", 3, 2},
        {"00101", 4, -2},
        {"00000000 01 000000011", 514, -257},  // leading zeros span a whole zero byte
        {"0000000000000000000000000000000 1 1111111111111111111111111111111", 0xFFFFFFFE, -2147483647},
    };
    for (const Case& c : cases) {
        const ExactBuffer buffer = ExactBuffer::fromBits(c.bits);
        BitReader ue = buffer.reader();
        EXPECT_EQ(ue.readUE(), c.ue) << c.bits;
        EXPECT_TRUE(ue.ok()) << c.bits;
        BitReader se = buffer.reader();
        EXPECT_EQ(se.readSE(), c.se) << c.bits;
    }
}

TEST(BitReader, ExpGolombAtTheEndOfTheBuffer)
{
    const ExactBuffer last = ExactBuffer::fromBits("000 00111");
    BitReader fits = last.reader();
    fits.readBits(3);
    EXPECT_EQ(fits.readUE(), 6u);
    EXPECT_TRUE(fits.ok());
    EXPECT_EQ(fits.bitsLeft(), 0u);

    const char* broken[] = {
        "000 00001",                         // the code runs past the end
        "",                                  // nothing at all
        "00000000 00000000 00000000 00000000 1",  // 32 leading zeros
        "00000000 00000000 00000000 00000000 00000000 00000000",
    };
    for (const char* bits : broken) {
        const ExactBuffer buffer = ExactBuffer::fromBits(bits);
        BitReader reader = buffer.reader();
        if (std::string(bits).starts_with("000 ")) reader.readBits(3);
        // One above the largest code tested, 0xFFFFFFFE, so the failure value cannot be mistaken
        // for that one.
        EXPECT_EQ(reader.readUE(), 0xFFFFFFFFu) << bits;
        EXPECT_FALSE(reader.ok()) << bits;
        reader.init(reader.data(), static_cast<std::uint32_t>(reader.sizeInBits()));
        if (std::string(bits).starts_with("000 ")) reader.readBits(3);
        // 0 is also what the valid code "1" gives, so a caller of readSE() needs ok() to tell
        // failure from a value.
        EXPECT_EQ(reader.readSE(), 0) << bits;
    }
}

// Random reads of every kind over short buffers: the reader may fail but must
// never touch a byte outside the buffer, and never report more bits than it had.
TEST(BitReader, RandomReadsStayInsideTheBuffer)
{
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> bytes(random() % 10);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
        const ExactBuffer buffer(bytes);
        BitReader bits = buffer.reader();
        std::uint64_t left = bits.bitsLeft();
        while (bits.ok()) {
            switch (random() % 4) {
            case 0: bits.readBits(random() % 34); break;
            case 1: bits.peekBits(random() % 34); break;
            case 2: bits.readUE(); break;
            default: bits.readSE(); break;
            }
            // An unsigned count that slipped below zero would wrap to a huge value and fail here.
            ASSERT_LE(bits.bitsLeft(), left);
            left = bits.bitsLeft();
        }
    }
}
