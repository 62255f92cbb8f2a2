#pragma once
// The tables of a recording's index (moov) lie within a few hundred bytes of
// each other, and media bytes spell two of their names almost never: bytes
// that do are an index, never a sample.

#include <cstdint>

class ReadBuffer;
class ScanBuffer;

// Whether the first bytes of [offset, offset + length) hold the names of two index atoms.
bool holdsIndexAtoms(ScanBuffer& input, std::int64_t offset, std::int64_t length);
// The same, reading through `buffer` (in place when the window holds the bytes).
bool holdsIndexAtoms(ScanBuffer& input, std::int64_t offset, std::int64_t length, ReadBuffer& buffer);

// Whether `at` lies inside an index whose header stands in [from, at): the
// moov between two recordings, read from its header's size.
bool liesInIndex(ScanBuffer& input, std::int64_t from, std::int64_t at);
// How far back from a unit its index header is looked for: more than the
// tables of hours of recording.
constexpr std::int64_t indexReach = 16 << 20;
