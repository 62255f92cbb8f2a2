/*
 * Converts four-character codes from and to text, and compares and orders them.
 */
#include "qt/fourchar.h"

namespace {
char printable(std::uint8_t byte)
{
    return byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
}
}  // namespace

QTFOURCHAR mkfourchar(std::string_view text)
{
    QTFOURCHAR code{};
    for (std::size_t i = 0; i < 4 && i < text.size(); ++i) code.bytes[i] = static_cast<std::uint8_t>(text[i]);
    return code;
}

const char* fourcharstr(QTFOURCHAR code)
{
    static char text[5];
    for (int i = 0; i < 4; ++i) text[i] = code.isSet() ? printable(code.bytes[i]) : '\0';
    text[4] = '\0';
    return text;
}

bool fourchareq(QTFOURCHAR code, std::string_view text)
{
    // The length test matters because mkfourchar cuts longer text: without it "moovx" would equal
    // the code "moov".
    return text.size() == 4 && code == mkfourchar(text);
}

bool operator<(QTFOURCHAR a, QTFOURCHAR b)
{
    // The last character weighs most, so "baaa" sorts before "aaab"; this is not alphabetical
    // order.
    auto weight = [](QTFOURCHAR c) {
        return static_cast<std::uint32_t>(c.bytes[0]) | static_cast<std::uint32_t>(c.bytes[1]) << 8 |
               static_cast<std::uint32_t>(c.bytes[2]) << 16 | static_cast<std::uint32_t>(c.bytes[3]) << 24;
    };
    return weight(a) < weight(b);
}
