#pragma once
// A variable-length code table: the codes of one table of the MPEG-2 video
// standard, looked up by the next `maxBits` bits of the stream in one step.

#include <cstdint>
#include <initializer_list>
#include <vector>

struct VlcCode {
    // The code as written in the standard, '0' and '1' (blanks ignored).
    const char* bits;
    std::int16_t value;
};

struct VlcEntry {
    // 0: no code begins with these bits.
    std::uint8_t length = 0;
    std::int16_t value = 0;
};

class VlcTable {
public:
    VlcTable(unsigned maxBits, std::initializer_list<VlcCode> codes);

    unsigned maxBits() const { return m_maxBits; }
    // The entry of the code the next maxBits bits begin with.
    const VlcEntry& lookup(std::uint32_t nextBits) const { return m_entries[nextBits]; }

private:
    unsigned m_maxBits;
    std::vector<VlcEntry> m_entries;
};
