#pragma once
// MSB-first bit reader over the payload of one H.265 NAL unit. Emulation-
// prevention bytes (00 00 03) are dropped on the fly, so callers see the RBSP.
// Running out of data throws; it never reads outside [data, data + size).

#include <cstdint>
#include <optional>

class BitstreamReader {
public:
    // The bytes are not copied: the caller keeps them alive while reading.
    BitstreamReader(const std::uint8_t* data, std::uint64_t size);

    bool readBit();
    std::uint32_t readBits(std::uint64_t num);
    std::uint32_t showBits(std::uint64_t num) const;
    // Never walks past the end; a later read then fails.
    void skipBits(std::uint64_t num);
    std::uint32_t readUE();
    std::int32_t readSE();

    // Bits from the read position to the next 00 00 01 / 00 00 00 01 pattern,
    // or nothing when no pattern follows.
    std::optional<std::uint64_t> bitsToStartCode() const;
    // Bits left up to the end of the data; 0 at or past the end.
    std::uint64_t bitsAvailable() const;

private:
    void enterByte(std::uint64_t pos);

    const std::uint8_t* m_data;
    std::uint64_t m_size;
    std::uint64_t m_bytePos;
    std::uint64_t m_bitPos; // 7 = most significant bit of m_bytePos
};
