#pragma once
// Bits written MSB first from strings of '0' and '1' (blanks ignored): the
// hand-made bitstreams of the video syntax readers' tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class BitString {
public:
    BitString& put(const std::string& bits, int times = 1)
    {
        for (int t = 0; t < times; ++t)
            for (const char c : bits) {
                if (c == ' ') continue;
                if (m_used % 8 == 0) m_bytes.push_back(0);
                if (c == '1') m_bytes.back() |= static_cast<std::uint8_t>(0x80 >> (m_used % 8));
                ++m_used;
            }
        return *this;
    }
    std::size_t bitCount() const { return m_used; }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_used = 0;
};

// A hostile case of bits after a unit's header: `prefix`, then `repeated`
// `times` times.
struct HostileBits {
    const char* name;
    std::string prefix;
    std::string repeated;
    int times;
};
