#pragma once
// MSB-first bits of a slice, bounded by the bytes really there: bits past the
// end read as 0 (the zeros of the next start code, as a decoder sees them),
// and reading past the end marks the reader overrun. Peeks of up to 24 bits
// take one load; the VLC tables of the slice layer need at most 16.

#include <cstdint>
#include <span>

namespace mpeg2 {

class SliceBits {
public:
    explicit SliceBits(std::span<const std::uint8_t> bytes, std::uint64_t firstBit = 0)
        : m_bytes(bytes)
        , m_position(firstBit)
    {
    }

    std::uint32_t peek(unsigned n) const
    {
        if (n == 0) return 0;
        const std::uint64_t byte = m_position >> 3;
        std::uint32_t word = 0;
        if (byte + 4 <= m_bytes.size()) {
            word = std::uint32_t {m_bytes[byte]} << 24 | std::uint32_t {m_bytes[byte + 1]} << 16
                | std::uint32_t {m_bytes[byte + 2]} << 8 | m_bytes[byte + 3];
        } else {
            for (std::uint64_t k = 0; k < 4; ++k)
                word = word << 8 | (byte + k < m_bytes.size() ? m_bytes[byte + k] : 0u);
        }
        return (word << (m_position & 7)) >> (32 - n);
    }
    void skip(unsigned n) { m_position += n; }
    std::uint32_t read(unsigned n)
    {
        const std::uint32_t bits = peek(n);
        skip(n);
        return bits;
    }

    std::uint64_t position() const { return m_position; }
    bool overrun() const { return m_position > std::uint64_t {m_bytes.size()} * 8; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::uint64_t m_position;
};

} // namespace mpeg2
