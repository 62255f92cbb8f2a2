#pragma once
// The units a prefix unit (type 14) carries. Some muxers (a phone's slow
// motion) store a whole access unit behind one length prefix: the prefix
// unit's header and extension bytes, then the access unit's own units, each
// behind a start code. The units carried belong to the picture of the prefix.

#include <cstdint>
#include <span>

namespace carried_units {

constexpr std::int32_t prefixUnitType = 14;
// The most of a prefix unit read for the slice header it carries: an SEI
// may come first.
constexpr std::uint32_t headBytes = 0x10000;

// Where the first carried unit begins in `nal` (header byte first), past its
// start code; 0 when `nal` is no prefix unit that carries units.
std::size_t firstUnitAt(std::span<const std::uint8_t> nal);

// Whether `nal`, `length` bytes long of which its head is held, is a prefix
// unit as the format makes one: its extension header's fixed bits, and a
// payload of a few bytes unless it carries its access unit's units (the
// first a unit of an access unit's types).
bool plausiblePrefix(std::span<const std::uint8_t> nal, std::uint32_t length);

// Calls `visit(unit)` for every carried unit that begins within `nal`, in
// order; each unit runs to the next start code or the end of `nal`.
template <typename Visit>
void forEach(std::span<const std::uint8_t> nal, Visit&& visit);

// A start code within `nal`: where the unit before it ends and the unit
// after it begins.
struct StartCode {
    std::size_t unitEnd;
    std::size_t nextUnit;
};

// The first start code ("00 00 01", or "00 00 00 01" with the zero before it
// taken as its own) at or after `from`; {nal.size(), nal.size()} when none.
StartCode nextStartCode(std::span<const std::uint8_t> nal, std::size_t from);

template <typename Visit>
void forEach(std::span<const std::uint8_t> nal, Visit&& visit)
{
    std::size_t at = firstUnitAt(nal);
    if (at == 0) return;
    while (at < nal.size()) {
        const StartCode next = nextStartCode(nal, at);
        visit(nal.subspan(at, next.unitEnd - at));
        at = next.nextUnit;
    }
}

} // namespace carried_units
