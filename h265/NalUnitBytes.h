#pragma once
// What the NAL unit syntax fixes for the bytes of any unit, whatever its
// type: the emulation prevention that keeps start codes out of it, and a
// last byte that is not zero. A unit of a type with no syntax of its own
// (reserved, unspecified: Dolby Vision metadata) is checked by this alone.

#include <cstdint>
#include <span>

namespace hevc {

// No 00 00 00, 00 00 01 or 00 00 02 anywhere in the unit, every 00 00 03
// followed by a byte of 0 to 3 or by its end, and a byte other than 0 in
// it; zero bytes after its last other byte (the byte stream's trailing
// zeros, which muxers may keep in a sample) are passed over.
bool wellFormedUnitBytes(std::span<const std::uint8_t> unit);

} // namespace hevc
