#pragma once
// Opening a movie for reading: the atom tree walked into the file record.

#include "qt/records.h"

#include <cstdint>
#include <string>

// Opens a movie for reading; with parse set the whole atom tree is read.
// Null (and a line on standard output) when the file cannot be opened.
QTFile* QTOpen(const std::string& path, std::uint32_t dumpMask, bool parse);
