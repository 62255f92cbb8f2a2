#pragma once
// Where the next start code prefix 00 00 01 of an MPEG video stream begins,
// found a block of bytes at a time (byte_blocks) instead of a test at every byte.

#include <cstdint>

// The index of the first of `count` positions of `window` where 00 00 01
// begins, reading no byte at or past `available`; `count` when none does.
std::uint32_t findStartCode(const std::uint8_t* window, std::uint32_t count, std::uint32_t available);
