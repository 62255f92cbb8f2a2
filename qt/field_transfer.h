#pragma once
// Field transfer layer: one function per kind of field, reading or writing by
// QTFile::mode, advancing QTFile::position by the field's width and printing
// one dump line when the label is given and QTFile::dumpMask has the dump bit.
// Each answers whether all bytes moved; a short read leaves zeros.

#include "qt/records.h"

#include <bit>
#include <cstdint>
#include <type_traits>

bool rw(QTFile* file, void* bytes, std::uint32_t n, const char* label, std::uint32_t dumpBit);
bool rw8(QTFile* file, std::uint8_t* value, const char* label, std::uint32_t dumpBit);
bool rw16be(QTFile* file, std::uint16_t* value, const char* label, std::uint32_t dumpBit);
bool rw32be(QTFile* file, std::uint32_t* value, const char* label, std::uint32_t dumpBit);
bool rw64be(QTFile* file, std::uint64_t* value, const char* label, std::uint32_t dumpBit);
bool rwfix32(QTFile* file, double* value, const char* label, std::uint32_t dumpBit);
bool rwfix16(QTFile* file, double* value, const char* label, std::uint32_t dumpBit);
bool rw64float(QTFile* file, double* value, const char* label, std::uint32_t dumpBit);

// MPEG-4 descriptor sizes: 7 bits per byte, at most 4 bytes.
std::uint32_t readdescrsz(QTFile* file, const char* label, std::uint32_t dumpBit);
std::uint32_t writedescrsz(QTFile* file, std::uint32_t size, bool shortest, const char* label,
                           std::uint32_t dumpBit);

double fix32todbl(std::uint32_t value);
double fix16todbl(std::uint16_t value);
// Out-of-range values (NaN, beyond 64 bits) give 0.
std::uint32_t dbltofix32(double value);
std::uint16_t dbltofix16(double value);

template <typename T>
T bswap(T value)
{
    static_assert(std::is_integral_v<T> && (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(value);
    if constexpr (sizeof(T) == 2) u = __builtin_bswap16(u);
    else if constexpr (sizeof(T) == 4) u = __builtin_bswap32(u);
    else u = __builtin_bswap64(u);
    return static_cast<T>(u);
}

template <typename T>
T htomsb(T value)
{
    if constexpr (std::endian::native == std::endian::little) return bswap(value);
    else return value;
}

template <typename T>
T msbtoh(T value)
{
    return htomsb(value);
}

// The address of a per-type static holding the value, so that writers can
// hand constants to the transfer functions; valid until the next MKP of the
// same type.
template <typename T>
T* MKP(T value)
{
    static_assert(std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
                      std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> ||
                      std::is_same_v<T, double>,
                  "MKP holds u8, u16, u32, u64 or double: say which, e.g. MKP<std::uint32_t>(0)");
    static T held;
    held = value;
    return &held;
}
