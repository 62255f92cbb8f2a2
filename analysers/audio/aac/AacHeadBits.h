#pragma once
// The bits of a raw AAC frame's head, MSB first, each read one 64-bit load
// from a zero-padded copy: the walkers judge millions of heads. Running out
// yields 0 and sets a flag that stays set.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

class AacHeadBits {
public:
    explicit AacHeadBits(std::span<const std::uint8_t> head)
        : m_size(static_cast<std::uint64_t>(std::min<std::size_t>(head.size(), kHeld)) * 8)
    {
        // A load takes the 8 bytes from its first one: those past the head
        // are zeros. No more is cleared, once per head judged. A whole head,
        // the usual one, is copied by a copy of fixed size.
        if (m_size == kHeld * 8) {
            std::memcpy(m_bytes.data(), head.data(), kHeld);
        } else {
            std::memcpy(m_bytes.data(), head.data(), m_size / 8);
        }
        std::memset(m_bytes.data() + m_size / 8, 0, 8);
    }

    // 1 to 32 bits.
    std::uint32_t readBits(std::uint32_t n)
    {
        if (!take(n)) return 0;
        return bitsAt(m_position - n, n);
    }
    // The next n bits (1 to 32) without taking them; zeros past the head.
    std::uint32_t peekBits(std::uint32_t n) const { return bitsAt(m_position, n); }
    void skipBits(std::uint64_t n) { take(n); }
    bool ok() const { return !m_error; }

    // The bits of `bytes` from bit `at` on, MSB first: 57 of them at least,
    // from the 8 bytes at at / 8.
    static std::uint64_t wordAt(const std::uint8_t* bytes, std::uint64_t at)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + at / 8, sizeof word);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return word << (at % 8);
    }

private:
    // Bytes judged: more than any head needs.
    static constexpr std::size_t kHeld = 64;

    std::uint32_t bitsAt(std::uint64_t at, std::uint32_t n) const
    {
        return static_cast<std::uint32_t>(wordAt(m_bytes.data(), at) >> (64 - n));
    }

    bool take(std::uint64_t n)
    {
        if (n > m_size - m_position) {
            m_error = true;
            m_position = m_size;
            return false;
        }
        m_position += n;
        return true;
    }

    std::array<std::uint8_t, kHeld + 8> m_bytes;
    std::uint64_t m_size;
    std::uint64_t m_position = 0;
    bool m_error = false;
};

// The bits of a whole head, the 64 bytes the rules read at most, as the
// reader above gives them but with no bound checked at each read: the
// judgement of a head reads dozens of fields, and nearly every head is
// whole. Reads past the head yield zeros (a read across its end the bits
// that were there), and ok() stays false from the first read past it.
class AacWholeHeadBits {
public:
    static constexpr std::size_t bytes = 64;

    // The first 64 bytes of `head`, which holds them.
    explicit AacWholeHeadBits(std::span<const std::uint8_t> head)
    {
        std::memcpy(m_bytes.data(), head.data(), bytes);
        std::memset(m_bytes.data() + bytes, 0, 8);
        reload();
    }

    // 1 to 32 bits.
    std::uint32_t readBits(std::uint32_t n)
    {
        const std::uint32_t value = peekBits(n);
        skipBits(n);
        return value;
    }
    // The window holds 32 bits at least.
    std::uint32_t peekBits(std::uint32_t n) const { return static_cast<std::uint32_t>(m_window >> (64 - n)); }
    void skipBits(std::uint64_t n)
    {
        m_position += n;
        if (n + 32 <= m_held) {
            m_window <<= n;
            m_held -= static_cast<std::uint32_t>(n);
            return;
        }
        reload();
    }
    bool ok() const { return m_position <= kBits; }
    // Whether the next n bits lie within the head.
    bool fits(std::uint64_t n) const { return m_position + n <= kBits; }

private:
    static constexpr std::uint64_t kBits = bytes * 8;

    // From the position on, or from the head's end past it (zeros there).
    void reload()
    {
        const std::uint64_t at = std::min(m_position, kBits);
        m_window = AacHeadBits::wordAt(m_bytes.data(), at);
        m_held = 64 - static_cast<std::uint32_t>(at % 8);
    }

    std::array<std::uint8_t, bytes + 8> m_bytes;
    std::uint64_t m_window = 0;
    std::uint32_t m_held = 0;
    std::uint64_t m_position = 0;
};
