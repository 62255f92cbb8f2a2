/*
 * Reads bits through one cached byte: m_bitsInByte counts its unread bits and m_bitsToLoad those
 * not yet fetched, so their sum is what remains. The Exp-Golomb readers build on readBits() and
 * peekBits(). The error flag stays set until init(), so a caller may read several fields and test
 * ok() once.
 */
#include "core/bit_reader.h"

#include <array>

namespace {
constexpr std::array<std::uint32_t, 33> makeMasks()
{
    std::array<std::uint32_t, 33> masks {};
    // Shifting a 32-bit value by 32 is undefined, hence the separate case.
    for (std::uint32_t n = 0; n < 33; ++n) masks[n] = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    return masks;
}

constexpr std::array<std::uint8_t, 256> makeLeadingZeros()
{
    std::array<std::uint8_t, 256> zeros {};
    for (unsigned value = 0; value < 256; ++value) {
        std::uint8_t count = 0;
        for (unsigned bit = 0x80; bit != 0 && (value & bit) == 0; bit >>= 1) ++count;
        zeros[value] = count;
    }
    return zeros;
}

constexpr auto kMasks = makeMasks();
constexpr auto kLeadingZeros = makeLeadingZeros();

// A ue(v) code longer than this cannot be read into 32 bits.
constexpr std::uint32_t kMaxLeadingZeros = 31;
}

BitReader::BitReader(const std::uint8_t* data, std::uint32_t lengthInBits)
{
    init(data, lengthInBits);
}

void BitReader::init(const std::uint8_t* data, std::uint32_t lengthInBits)
{
    m_start = m_next = data;
    m_bitsToLoad = m_totalBits = lengthInBits;
    m_bitsInByte = 0;
    m_current = 0;
    m_error = false;
}

std::uint32_t BitReader::fail()
{
    m_error = true;
    return 0;
}

std::uint32_t BitReader::readBits(std::uint32_t n)
{
    if (n > 32) return fail();
    if (n == 0) return 0;
    if (m_bitsInByte >= n) {
        m_bitsInByte -= n;
        return (static_cast<std::uint32_t>(m_current) >> m_bitsInByte) & kMasks[n];
    }
    // The unread bits of the current byte become the top of the result.
    std::uint64_t need = n - m_bitsInByte;
    // With 2 bits unread and n = 12, need is 10: those bits move up by 10, the loop adds a whole
    // byte at shift 2, and the last byte gives 2 bits. Consumed bits move up too; the final mask
    // removes them.
    std::uint64_t result = static_cast<std::uint64_t>(m_current) << need;
    while (need > 8) {
        need -= 8;
        if (m_bitsToLoad < 8) return fail();
        result |= static_cast<std::uint64_t>(*m_next) << need;
        ++m_next;
        m_bitsToLoad -= 8;
    }
    if (m_bitsToLoad < need) return fail();
    m_current = *m_next;
    ++m_next;
    const std::uint64_t loaded = m_bitsToLoad < 8 ? m_bitsToLoad : 8;
    m_bitsInByte = loaded - need;
    m_bitsToLoad -= loaded;
    result |= (static_cast<std::uint64_t>(m_current) >> m_bitsInByte) & kMasks[need];
    return static_cast<std::uint32_t>(result) & kMasks[n];
}

// Restores the position but not the error flag: peeking past the end still marks the reader as
// failed.
std::uint32_t BitReader::peekBits(std::uint32_t n)
{
    const auto bitsInByte = m_bitsInByte;
    const auto bitsToLoad = m_bitsToLoad;
    const auto* next = m_next;
    const auto current = m_current;
    const std::uint32_t value = readBits(n);
    m_bitsInByte = bitsInByte;
    m_bitsToLoad = bitsToLoad;
    m_next = next;
    m_current = current;
    return value;
}

std::uint32_t BitReader::readUE()
{
    std::uint32_t zeros = 0;
    std::uint32_t nextByte = 0;
    for (;;) {
        const std::uint64_t left = bitsLeft();
        if (left < 8) {
            // A short rest is moved to the top of the byte so that the table counts from its first
            // bit: 001 becomes 0x20, with 2 leading zeros.
            nextByte = peekBits(static_cast<std::uint32_t>(left)) << (8 - left);
            break;
        }
        nextByte = peekBits(8);
        if (nextByte != 0) break;
        readBits(8);
        zeros += 8;
        // Already too long: stop here instead of walking a run of zero bytes.
        if (zeros > kMaxLeadingZeros) return fail() - 1;
    }
    const std::uint32_t leading = kLeadingZeros[nextByte & 0xFF];
    readBits(leading);
    zeros += leading;
    // The bits 00101 give zeros = 2, then 3 bits read as 5, so the result is 4. A failed read
    // gives 0, which wraps to 0xFFFFFFFF.
    return readBits(zeros + 1) - 1;
}

std::int32_t BitReader::readSE()
{
    // Codes 1, 2, 3, 4 give 1, -1, 2, -2. For the 0xFFFFFFFF of a failed readUE(), k + 1 wraps to
    // 0 and the result is 0.
    const std::uint32_t k = readUE();
    if (k & 1) return static_cast<std::int32_t>((k + 1) / 2);
    return -static_cast<std::int32_t>(k / 2);
}
