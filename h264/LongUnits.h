#pragma once
// SEI and filler units as long as a picture: what the format fixes of them,
// so that bytes of another kind read as one (a length and a header byte by
// chance) do not swallow the pictures they span.

#include <cstdint>
#include <functional>
#include <span>

namespace long_units {

// The bytes of a unit from `offset` (0 its header byte) on, at most `count`
// of them, fewer at its end or the input's.
using UnitBytes = std::function<std::span<const std::uint8_t>(std::uint32_t offset, std::uint32_t count)>;

// Whether the messages of the SEI unit of `length` bytes fill it: each
// message's type, size and payload, and the trailing bits as its last byte.
// Reads no further than the unit, and a bounded number of messages.
bool seiMessagesFill(const UnitBytes& bytes, std::uint32_t length);

// Whether the filler unit of `length` bytes is 0xFF bytes closed by the
// trailing bits.
bool fillerBytesOnly(const UnitBytes& bytes, std::uint32_t length);

// Most messages an SEI holds: cameras write a handful.
constexpr std::uint32_t maxMessages = 64;

} // namespace long_units
