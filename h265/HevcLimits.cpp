/*
 * Each check compares a count or value with its bound; a failed one runs a copy of the reader past
 * its last bit, so the error raised is the reader's own.
 */
#include "h265/HevcLimits.h"

#include "core/assertion.h"

namespace HEVC {

void failAsEndOfData(BitstreamReader reader)
{
    // First use up all the bits left, so that the one-bit read below must fail.
    reader.skipBits(reader.bitsAvailable());
    reader.readBit();
    VANTREL_ASSERT("h265/HevcLimits", "failAsEndOfData", !"a read past the end returned");
}

void requireEntries(const BitstreamReader& reader, std::uint64_t count, std::uint64_t limit,
                    std::uint64_t bitsPerEntry)
{
    if (count > limit)
        failAsEndOfData(reader);
    // Dividing the bits left keeps the product from overflowing.
    if (bitsPerEntry != 0 && count > reader.bitsAvailable() / bitsPerEntry)
        failAsEndOfData(reader);
}

void requireAtMost(const BitstreamReader& reader, std::uint64_t value, std::uint64_t limit)
{
    if (value > limit)
        failAsEndOfData(reader);
}

}
