/*
 * Tells index bytes from media bytes, either by the atom names in the first 1024 bytes of a
 * stretch or by stepping through the atom headers before a position to find a moov whose size
 * carries past it.
 */
#include "analysers/audio/gap/IndexAtoms.h"

#include "analysers/audio/gap/GapAudio.h"
#include "core/atom_names.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "core/read_buffer.h"
#include "h265/H265Header.h"

#include <algorithm>
#include <cstring>

namespace {
// Two names stand within this of each other in every index.
constexpr std::int64_t kLookedAt = 1024;
}

bool holdsIndexAtoms(ScanBuffer& input, std::int64_t offset, std::int64_t length)
{
    ReadBuffer buffer;
    return holdsIndexAtoms(input, offset, length, buffer);
}

bool holdsIndexAtoms(ScanBuffer& input, std::int64_t offset, std::int64_t length, ReadBuffer& buffer)
{
    if (offset < 0 || length <= 0) return false;
    const ScanBlock head = input.viewBlock(static_cast<std::uint64_t>(offset), std::min(length, kLookedAt), buffer);
    std::int32_t first = 0;
    return H265Header::containsAtomCodes(head.data(), head.size(), &first);
}

bool liesInIndex(ScanBuffer& input, std::int64_t from, std::int64_t at)
{
    constexpr std::int64_t kHeaderBytes = 8;
    for (std::int64_t header = containerAtomAt(input, std::max<std::int64_t>(from, 0), at); header < at;
         header = containerAtomAt(input, header + kHeaderBytes, at)) {
        std::uint8_t bytes[kHeaderBytes] = {};
        if (input.read(bytes, static_cast<std::uint64_t>(header), sizeof bytes) != sizeof bytes) return false;
        // A size below 8, such as 0 or 1, cannot cover its own header and is passed over. A moov
        // at 100 with size 50 covers 100 to 149, so 149 lies inside it and 150 does not.
        const std::int64_t size = readBE32(bytes);
        if (std::memcmp(bytes + 4, atom_names::movieIndex, 4) == 0 && size >= kHeaderBytes && header + size > at) return true;
    }
    return false;
}
