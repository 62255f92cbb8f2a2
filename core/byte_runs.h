#pragma once
// Runs of one byte value in a file, measured through its reader in pieces
// that grow from a small one: most runs end within a few bytes.

#include <cstdint>

class ScanBuffer;

// How many bytes equal `value` from `at` on (forwards) or right before `at`
// (backwards), up to `limit` bytes.
std::int64_t bytesOfValue(ScanBuffer& input, std::int64_t at, std::uint8_t value, std::int64_t limit,
    bool forwards);

// The bytes of the run of one value that starts at `from` (forwards) or ends
// right before it (backwards), up to `limit` bytes.
std::int64_t oneValueRun(ScanBuffer& input, std::int64_t from, std::int64_t limit, bool forwards);
