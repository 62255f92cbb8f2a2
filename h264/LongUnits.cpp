/*
 * Checks that a long SEI or filler unit is built as its format prescribes up to the last byte,
 * fetching it through a callback in pieces of at most 4096 bytes. For SEI, a reader drops
 * emulation-prevention bytes but counts raw positions, so the walk over the messages can be
 * compared with the raw length. Filler is tested on the raw bytes. A fetch that yields nothing
 * fails either check.
 */
#include "h264/LongUnits.h"

#include <algorithm>

namespace long_units {

namespace {
constexpr std::uint32_t kPiece = 4096;
constexpr std::uint8_t kTrailingBits = 0x80;

// The unit's payload as the format reads it: emulation-prevention bytes
// left out, a piece read at a time.
class RbspReader {
public:
    RbspReader(const UnitBytes& bytes, std::uint32_t length)
        : m_bytes(bytes)
        , m_length(length)
    {
    }
    // The raw position of the next byte.
    std::uint32_t position() const { return m_position; }
    bool next(std::uint8_t& value)
    {
        if (!raw(value)) return false;
        // After two zeros a 03 is dropped: raw 00 00 03 01 reads as 00 00 01, and the count of
        // zeros starts afresh.
        if (m_zeros >= 2 && value == 3) {
            m_zeros = 0;
            if (!raw(value)) return false;
        }
        m_zeros = value == 0 ? m_zeros + 1 : 0;
        return true;
    }
    // A message's type or size: 0xFF bytes each adding 255, then the last.
    bool number(std::uint64_t& value)
    {
        value = 0;
        std::uint8_t byte = 0;
        // FF FF 05 gives 255 + 255 + 5 = 515.
        do {
            if (!next(byte)) return false;
            value += byte;
        } while (byte == 0xFF);
        return true;
    }
    bool skip(std::uint64_t count)
    {
        std::uint8_t byte = 0;
        // A size beyond the unit fails at the first missing byte, so a huge count costs no more
        // than the unit's length.
        for (std::uint64_t i = 0; i < count; ++i)
            if (!next(byte)) return false;
        return true;
    }

private:
    bool raw(std::uint8_t& value)
    {
        if (m_position >= m_length) return false;
        // The callback may return less than asked: the next fetch starts where the held piece
        // ends.
        if (m_position >= m_pieceStart + m_piece.size()) {
            m_pieceStart = m_position;
            m_piece = m_bytes(m_position, std::min(kPiece, m_length - m_position));
            if (m_piece.empty()) return false;
        }
        value = m_piece[m_position - m_pieceStart];
        ++m_position;
        return true;
    }

    const UnitBytes& m_bytes;
    std::uint32_t m_length;
    std::uint32_t m_position = 1; // past the header byte
    std::uint32_t m_pieceStart = 0;
    std::span<const std::uint8_t> m_piece;
    std::uint32_t m_zeros = 0;
};
}

bool seiMessagesFill(const UnitBytes& bytes, std::uint32_t length)
{
    if (length < 3) return false;
    const std::span<const std::uint8_t> last = bytes(length - 1, 1);
    if (last.size() != 1 || last[0] != kTrailingBits) return false;
    RbspReader reader(bytes, length);
    for (std::uint32_t messages = 0; messages < maxMessages; ++messages) {
        std::uint64_t type = 0, size = 0;
        if (!reader.number(type) || !reader.number(size) || !reader.skip(size)) return false;
        // The messages must end right before the trailing byte: in 06 05 02 AA BB 80, type 5 and
        // size 2 leave the position at 5, which is 6 - 1. A payload that takes in the last byte
        // fails at the next read.
        if (reader.position() == length - 1) return true;
    }
    return false;
}

bool fillerBytesOnly(const UnitBytes& bytes, std::uint32_t length)
{
    if (length < 2) return false;
    for (std::uint32_t at = 1; at < length - 1;) {
        const std::span<const std::uint8_t> piece = bytes(at, std::min(kPiece, length - 1 - at));
        if (piece.empty() || std::any_of(piece.begin(), piece.end(), [](std::uint8_t b) { return b != 0xFF; }))
            return false;
        at += static_cast<std::uint32_t>(piece.size());
    }
    const std::span<const std::uint8_t> last = bytes(length - 1, 1);
    return last.size() == 1 && last[0] == kTrailingBits;
}

} // namespace long_units
