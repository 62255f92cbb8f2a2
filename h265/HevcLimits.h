#pragma once
// Bounds on counts read from a unit. A count that H.265 forbids, or that the
// bits left in the unit cannot hold, ends the unit with the bit reader's own
// end-of-data error before any list is sized from it, so a damaged unit can
// never ask for gigabytes.

#include "h265/BitstreamReader.h"

#include <cstdint>
#include <limits>

namespace HEVC {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// Throws the reader's end-of-data error.
[[noreturn]] void failAsEndOfData(BitstreamReader reader);

// count entries of at least bitsPerEntry bits each must fit the limit and the
// rest of the unit; otherwise failAsEndOfData.
void requireEntries(const BitstreamReader& reader, std::uint64_t count, std::uint64_t limit,
                    std::uint64_t bitsPerEntry);

// value must not exceed limit; otherwise failAsEndOfData.
void requireAtMost(const BitstreamReader& reader, std::uint64_t value, std::uint64_t limit);

}
