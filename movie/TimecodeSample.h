#pragma once
// A recording's own timecode sample (its start time as a frame number),
// found where the reference lays its own, so that a repair tells the time
// the recording began and not the time the reference did.

#include "qt/records.h"

#include <cstdint>
#include <optional>
#include <span>

// How many bytes before the first picture the reference's timecode sample
// starts; none when it lies elsewhere (after the pictures, among them).
std::optional<std::uint64_t> timecodeLead(const QTTrack& timecode, const QTTrack& pictures);

// Whether the bytes can be the track's timecode sample: its size, and a
// frame number within a day at the rate its sample entry gives.
bool plausibleTimecode(std::span<const std::uint8_t> sample, const QTTrack& timecode, std::uint32_t size);
