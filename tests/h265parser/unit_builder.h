#pragma once
// Builds H.265 NAL units bit by bit for the parser tests: fixed-width fields,
// Exp-Golomb codes, then the 2-byte header and emulation prevention.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace h265test {

class UnitBuilder {
public:
    UnitBuilder& u(std::uint64_t value, unsigned bits)
    {
        for (unsigned i = bits; i > 0; --i)
            bit((value >> (i - 1)) & 1);
        return *this;
    }
    UnitBuilder& flag(bool value) { return u(value ? 1 : 0, 1); }
    UnitBuilder& flags(std::initializer_list<int> values)
    {
        for (int value : values)
            flag(value != 0);
        return *this;
    }
    UnitBuilder& ue(std::uint64_t value)
    {
        const std::uint64_t code = value + 1;
        unsigned bits = 0;
        while ((code >> bits) > 1)
            ++bits;
        u(0, bits);
        return u(code, bits + 1);
    }
    UnitBuilder& se(std::int64_t value)
    {
        return ue(value > 0 ? static_cast<std::uint64_t>(2 * value - 1) : static_cast<std::uint64_t>(-2 * value));
    }
    UnitBuilder& bytes(std::initializer_list<std::uint8_t> values)
    {
        for (auto value : values)
            u(value, 8);
        return *this;
    }
    // rbsp_trailing_bits( ): a one and zeros up to the byte boundary.
    UnitBuilder& trailing()
    {
        bit(1);
        while (m_bits % 8 != 0)
            bit(0);
        return *this;
    }
    std::uint64_t bitCount() const { return m_bits; }

    // The payload bytes, zero-padded to a whole byte, without a header.
    std::vector<std::uint8_t> rbsp() const { return m_bytes; }

    // The whole unit: header for nal_unit_type, then the payload with 03
    // inserted after every 00 00 that precedes a byte of 03 or less.
    std::vector<std::uint8_t> unit(std::uint32_t nal_unit_type) const
    {
        std::vector<std::uint8_t> out{static_cast<std::uint8_t>(nal_unit_type << 1), 1};
        unsigned zeros = 0;
        for (auto byte : m_bytes) {
            if (zeros >= 2 && byte <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    void bit(std::uint64_t value)
    {
        if (m_bits % 8 == 0)
            m_bytes.push_back(0);
        if (value)
            m_bytes.back() |= static_cast<std::uint8_t>(0x80 >> (m_bits % 8));
        ++m_bits;
    }

    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_bits = 0;
};

}
