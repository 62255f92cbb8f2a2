/*
 * Builds the text pieces of the dump and prints its lines. dumpline checks the dump mask, then
 * prints an indent for the nesting level, the function name, padding and the caller's formatted
 * text; dumpfourchar prints an atom's type through it.
 */
#include "qt/dump.h"
#include "qt/records.h"

#include <cstdarg>
#include <cstring>

namespace {
constexpr std::size_t kTextBuffer = 2048;
constexpr std::int64_t kHexBytesShown = 48;
}  // namespace

const char* hexstr(const void* bytes, std::int64_t count)
{
    static char text[kTextBuffer];
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::size_t used = 0;
    text[0] = '\0';
    std::int64_t shown = count < kHexBytesShown ? count : kHexBytesShown;
    // Each byte takes three characters, so 48 bytes need 144 and the byte cap is met well before
    // the buffer ends.
    for (std::int64_t i = 0; i < shown && used + 3 < kTextBuffer; ++i)
        used += std::snprintf(text + used, kTextBuffer - used, "%02X ", p[i]);
    return text;
}

const char* repeatstr(const char* text, std::int32_t n)
{
    static char result[kTextBuffer];
    std::size_t length = std::strlen(text);
    std::size_t used = 0;
    for (std::int32_t i = 0; i < n && used + length < kTextBuffer; ++i) {
        std::memcpy(result + used, text, length);
        used += length;
    }
    result[used] = '\0';
    return result;
}

const char* repeatchar(char c, std::int32_t n)
{
    static char result[1024];
    std::int32_t count = n < 0 ? 0 : (n > 1023 ? 1023 : n);
    std::memset(result, c, count);
    result[count] = '\0';
    return result;
}

void dumpline(QTFile* file, std::uint32_t dumpBit, const char* function, const char* format, ...)
{
    if (!(file->dumpMask & dumpBit)) return;
    std::printf("%s%-11s ", repeatstr("|  ", file->level), function);
    // Takes back the three columns per level printed above, so the text lines up down to level 6;
    // deeper, the count is negative and gives no padding. It needs a printf of its own, because
    // both repeatstr results share one buffer.
    std::printf("%s", repeatstr("   ", 6 - file->level));
    va_list values;
    va_start(values, format);
    std::vprintf(format, values);
    va_end(values);
}

void dumpfourchar(QTFile* file, QTFOURCHAR code)
{
    if (!(file->dumpMask & QT_DUMP_HEADERS)) return;
    // Four characters, two brackets and the terminator.
    char column[7];
    std::snprintf(column, sizeof column, "[%s]", code.isSet() ? fourcharstr(code) : "....");
    dumpline(file, QT_DUMP_HEADERS, column, "\n");
}
