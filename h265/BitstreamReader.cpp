/*
 * Reads bits through readBit, on which the fixed-length and Exp-Golomb reads are built, so its
 * exception at the end of the data passes through them. The position is a byte and a bit counting
 * down from 7. Each move to a new byte goes through enterByte, which keeps the dropping of
 * emulation-prevention bytes in one place. The two distance methods count raw bytes instead,
 * emulation-prevention bytes included.
 */
#include "h265/BitstreamReader.h"

#include "core/assertion.h"

#include <stdexcept>
#include <string>

namespace {
constexpr unsigned kMaxBitsPerRead = 32;
constexpr unsigned kMaxExpGolombPrefix = 32;
}

BitstreamReader::BitstreamReader(const std::uint8_t* data, std::uint64_t size)
    : m_data(data), m_size(size), m_bytePos(0), m_bitPos(7)
{
}

// Moves onto byte pos and steps over it when it is an emulation-prevention byte.
void BitstreamReader::enterByte(std::uint64_t pos)
{
    // In 00 00 03 01, leaving byte 1 lands on byte 3.
    m_bytePos = pos;
    if (pos >= 2 && pos < m_size && m_data[pos - 2] == 0x00 && m_data[pos - 1] == 0x00 &&
        m_data[pos] == 0x03)
        m_bytePos = pos + 1;
}

bool BitstreamReader::readBit()
{
    if (m_bytePos >= m_size)
        throw std::runtime_error("BitstreamReader: not enought data");
    const bool bit = (m_data[m_bytePos] >> m_bitPos) & 1;
    if (m_bitPos > 0) {
        --m_bitPos;
    } else {
        m_bitPos = 7;
        enterByte(m_bytePos + 1);
    }
    return bit;
}

std::uint32_t BitstreamReader::readBits(std::uint64_t num)
{
    if (num > kMaxBitsPerRead)
        throw std::invalid_argument("BitstreamReader num=" + std::to_string(num));
    std::uint32_t value = 0;
    for (std::uint64_t i = 0; i < num; ++i)
        value = (value << 1) | (readBit() ? 1u : 0u);
    return value;
}

std::uint32_t BitstreamReader::showBits(std::uint64_t num) const
{
    VANTREL_ASSERT("h265/BitstreamReader", "showBits", num <= 32);
    // The copy moves on while this reader stays; past the end it throws as readBits does.
    BitstreamReader lookahead = *this;
    return lookahead.readBits(num);
}

void BitstreamReader::skipBits(std::uint64_t num)
{
    // Byte by byte, but never more steps than bytes remain, so a huge count
    // returns at once.
    for (std::uint64_t bytes = num / 8; bytes > 0 && m_bytePos < m_size; --bytes)
        enterByte(m_bytePos + 1);
    if (m_bytePos >= m_size)
        return;
    const std::uint64_t rest = num % 8;
    if (rest <= m_bitPos) {
        m_bitPos -= rest;
    } else {
        // With m_bitPos 2 and 5 bits to skip, 3 end this byte and 2 come from the next, which
        // leaves bit 5 there.
        m_bitPos = m_bitPos + 8 - rest;
        enterByte(m_bytePos + 1);
    }
}

std::uint32_t BitstreamReader::readUE()
{
    std::uint64_t leadingZeros = 0;
    while (!readBit())
        ++leadingZeros;
    if (leadingZeros >= kMaxExpGolombPrefix)
        return 0;
    // The bits 00101 have two zeros: prefix 3 plus the suffix 01 gives 4. The longest run let
    // through, 31 zeros, reaches 2^32 - 2, which still fits.
    const auto prefix = static_cast<std::uint32_t>((std::uint64_t{1} << leadingZeros) - 1);
    return prefix + readBits(leadingZeros);
}

std::int32_t BitstreamReader::readSE()
{
    // Mapped in unsigned arithmetic: code 2^32-2 gives -(2^31-1) without overflow.
    const std::uint32_t code = readUE();
    // Odd codes are positive, even ones zero or negative: 3 gives 2 and 4 gives -2.
    if (code % 2 == 1)
        return static_cast<std::int32_t>(code / 2 + 1);
    return -static_cast<std::int32_t>(code / 2);
}

std::optional<std::uint64_t> BitstreamReader::bitsToStartCode() const
{
    // Keeps m_size - 3 from wrapping; the loop's bound keeps p + 3 inside the data.
    if (m_size < 4)
        return std::nullopt;
    // The current byte is (partly) read already, so a pattern can only start after it.
    for (std::uint64_t p = m_bytePos + 1; p < m_size - 3; ++p) {
        if (m_data[p] != 0x00 || m_data[p + 1] != 0x00)
            continue;
        const bool shortCode = m_data[p + 2] == 0x01;
        const bool longCode = m_data[p + 2] == 0x00 && m_data[p + 3] == 0x01;
        if (shortCode || longCode)
            return (p - m_bytePos - 1) * 8 + m_bitPos + 1;
    }
    return std::nullopt;
}

std::uint64_t BitstreamReader::bitsAvailable() const
{
    if (m_bytePos >= m_size)
        return 0;
    return (m_size - m_bytePos - 1) * 8 + m_bitPos + 1;
}
