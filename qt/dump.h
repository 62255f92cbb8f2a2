#pragma once
// The container dump: the movie summary and the text helpers of the dump lines.

#include "qt/records.h"

#include <cstdint>

// Prints the movie summary on standard output; nothing for null.
void QTDump(QTFile* file);

// Dump text helpers; each result lives in a static buffer that the next call
// of the same function overwrites.
const char* hexstr(const void* bytes, std::int64_t count);
const char* repeatstr(const char* text, std::int32_t n);
const char* repeatchar(char c, std::int32_t n);
void dumpline(QTFile* file, std::uint32_t dumpBit, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void dumpfourchar(QTFile* file, QTFOURCHAR code);
