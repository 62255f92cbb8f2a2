#pragma once
// MSB-first bit reader over a byte buffer it does not own, with the
// Exp-Golomb codes of H.264 and MPEG-4 headers. Running out of data sets an
// error flag and yields 0; it never reads outside the buffer.

#include <cstdint>

class BitReader {
public:
    // The buffer holds at least lengthInBits / 8 bytes, rounded up.
    BitReader(const std::uint8_t* data, std::uint32_t lengthInBits);
    void init(const std::uint8_t* data, std::uint32_t lengthInBits);

    // Up to 32 bits.
    std::uint32_t readBits(std::uint32_t n);
    std::uint32_t peekBits(std::uint32_t n);
    // 0xFFFFFFFF, with the error flag set, on a code past the end or of 32 or more leading zeros.
    std::uint32_t readUE();
    std::int32_t readSE();

    bool ok() const { return !m_error; }
    std::uint64_t bitsLeft() const { return m_bitsToLoad + m_bitsInByte; }
    const std::uint8_t* data() const { return m_start; }
    std::uint64_t sizeInBits() const { return m_totalBits; }

private:
    std::uint32_t fail();

    bool m_error = false;
    std::uint64_t m_bitsInByte = 0;
    std::uint64_t m_bitsToLoad = 0;
    const std::uint8_t* m_start = nullptr;
    std::uint64_t m_totalBits = 0;
    const std::uint8_t* m_next = nullptr;
    std::uint8_t m_current = 0;
};
