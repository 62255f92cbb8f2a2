#pragma once
// Start and stop offsets of a scan, given as percentages of the input size.

#include <cstdint>

// ⌊size × percent ÷ 100⌋ without overflow, the percentage clamped to 0..100,
// so the result lies between 0 and the size.
std::int64_t percentOfSize(std::uint64_t size, std::int64_t percent);
