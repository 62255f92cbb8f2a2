#pragma once
// The candidate searches of the start-code analysers: positions where the
// bytes 00 00 01 (MPEG video) or a given marker byte (JPEG) stand, found a
// block of bytes at a time (byte_blocks, memchr) instead of a test at every byte.

#include <cstdint>
#include "core/start_code_search.h"
#include "qt/codec_table.h"

// The index of the first of `count` positions of `window` holding `byte`;
// `count` when none does.
std::uint32_t findByte(const std::uint8_t* window, std::uint32_t count, std::uint8_t byte);

// Whether the four bytes at `bytes` are a start code that opens a picture of
// the family (MPEG-2 or MPEG-4 Part 2), or the headers in front of one;
// never a slice or other start code inside a picture.
bool opensPicture(CodecFamily family, const std::uint8_t* bytes);

// The index of the first of `count` positions of `window` where a start code
// that opensPicture() begins, reading no byte at or past `available`;
// `count` when none does.
std::uint32_t findPictureStart(CodecFamily family, const std::uint8_t* window, std::uint32_t count,
    std::uint32_t available);
