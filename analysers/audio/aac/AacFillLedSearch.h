#pragma once
// The search for frames that open with a fill element: no lead byte tells
// them, so the search keeps to the element's id in the first bits.

#include "analysers/audio/aac/AacFrameHead.h"

#include <cstddef>
#include <cstdint>

// Whether a frame whose first byte is `byte` opens with a fill element.
bool opensWithFillId(std::uint8_t byte);

// The first index in [from, count) where a frame of the rules'
// configuration may open with a fill element (then any fill or data
// elements), its head being the bytes there up to `available` (>= count);
// count when there is none.
std::size_t firstFillLed(const AacFrameHead& rules, const std::uint8_t* bytes, std::size_t from,
    std::size_t count, std::size_t available);
