#pragma once
// Four-character codes: atom types, brands, sample formats, handler types.

#include <cstdint>
#include <string_view>

// The four bytes of a code in file order; all zero means not set.
struct QTFOURCHAR {
    std::uint8_t bytes[4];

    bool isSet() const { return bytes[0] | bytes[1] | bytes[2] | bytes[3]; }
    bool operator==(const QTFOURCHAR&) const = default;
};

// At most the first four characters of the text, padded with zeros.
QTFOURCHAR mkfourchar(std::string_view text);
// The code as text, in a static buffer that the next call overwrites; bytes
// outside printable ASCII show as '.', an unset code as the empty text.
const char* fourcharstr(QTFOURCHAR code);
// True when the text has exactly four characters, equal to the code's bytes.
bool fourchareq(QTFOURCHAR code, std::string_view text);
// Orders codes as 32-bit numbers whose least significant byte is the first
// character.
bool operator<(QTFOURCHAR a, QTFOURCHAR b);
