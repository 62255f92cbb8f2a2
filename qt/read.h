#pragma once
// Opening a movie for reading: the atom tree walked into the file record.

#include "qt/records.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Opens a movie for reading; with parse set the whole atom tree is read.
// Null (and a line on standard output) when the file cannot be opened.
QTFile* QTOpen(const std::string& path, std::uint32_t dumpMask, bool parse);
// The same on a stream of path already open for reading, which the movie
// takes over; a null stream is a file that could not be opened.
QTFile* QTOpenStream(std::FILE* stream, const std::string& path, std::uint32_t dumpMask, bool parse);
