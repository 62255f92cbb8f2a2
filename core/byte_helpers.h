#pragma once
// Big-endian readers and byte-to-text helpers shared by the analysers. Each
// reads exactly the bytes named; the caller checks that they are there.

#include <cstdint>
#include <string>

std::uint32_t readBE32(const std::uint8_t* p);
// The index of the first byte equal to value in [from, end) of p; end when none.
std::uint32_t findByte(const std::uint8_t* p, std::uint32_t from, std::uint32_t end, std::uint8_t value);
std::uint64_t readBE64(const std::uint8_t* p);
// How many of the `size` bytes from p equal p[0], counted from p on (0 when size is 0).
std::uint32_t repeatedBytes(const std::uint8_t* p, std::uint32_t size);
// The first of `count` positions from p where `length` bytes of one value
// begin, all within `available`; `count` when none. `length` is 32 or more.
std::uint32_t firstUniformSpan(const std::uint8_t* p, std::uint32_t count, std::uint32_t available,
    std::uint32_t length);
// With printable set, every byte that is not printable ASCII shows as '.',
// so text from a hostile file cannot drive the terminal.
std::string bytesToString(const std::uint8_t* p, std::int32_t length, bool printable);
std::string fourccToString(const std::uint8_t* p, bool printable);
