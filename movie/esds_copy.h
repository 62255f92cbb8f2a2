#pragma once
// The raw esds payload of a track as the parameter records keep it.

#include "qt/records.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Copies at most capacity - 1 bytes of the track's esds payload; answers the
// count copied.
template <std::size_t Capacity>
std::int32_t copyEsds(const QTTrack& track, std::uint8_t (&esds)[Capacity])
{
    const std::span<const std::uint8_t> held = slotBytes(track.esds, track.esdsLength);
    const std::size_t length = std::min<std::size_t>(held.size(), Capacity - 1);
    std::copy_n(held.data(), length, esds);
    return static_cast<std::int32_t>(length);
}

// Copies the used part of another record's payload; a length out of range
// copies nothing.
template <std::size_t Capacity>
std::int32_t copyEsds(const std::uint8_t (&from)[Capacity], std::int32_t length, std::uint8_t (&to)[Capacity])
{
    if (length <= 0 || static_cast<std::size_t>(length) >= Capacity) return 0;
    std::memcpy(to, from, static_cast<std::size_t>(length));
    return length;
}
