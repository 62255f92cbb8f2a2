#pragma once
// Shorthands for the movie writers: constants and zero runs go through the
// field transfer layer like every other field, so dump lines stay uniform.

#include "qt/field_transfer.h"
#include "qt/records.h"

namespace qtwrite {

inline void put8(QTFile* file, std::uint8_t value, const char* label, std::uint32_t dumpBit = QT_DUMP_HEADERS)
{
    rw8(file, MKP<std::uint8_t>(value), label, dumpBit);
}

inline void put16(QTFile* file, std::uint16_t value, const char* label, std::uint32_t dumpBit = QT_DUMP_HEADERS)
{
    rw16be(file, MKP<std::uint16_t>(value), label, dumpBit);
}

inline void put32(QTFile* file, std::uint32_t value, const char* label, std::uint32_t dumpBit = QT_DUMP_HEADERS)
{
    rw32be(file, MKP<std::uint32_t>(value), label, dumpBit);
}

inline void put64(QTFile* file, std::uint64_t value, const char* label, std::uint32_t dumpBit = QT_DUMP_HEADERS)
{
    rw64be(file, MKP<std::uint64_t>(value), label, dumpBit);
}

inline void putFix32(QTFile* file, double value, const char* label)
{
    rwfix32(file, MKP<double>(value), label, QT_DUMP_HEADERS);
}

inline void putFix16(QTFile* file, double value, const char* label)
{
    rwfix16(file, MKP<double>(value), label, QT_DUMP_HEADERS);
}

inline void put64float(QTFile* file, double value, const char* label)
{
    rw64float(file, MKP<double>(value), label, QT_DUMP_HEADERS);
}

// Bytes held in a record; the write mode of rw never changes them.
inline void putBytes(QTFile* file, const void* bytes, std::uint32_t count, const char* label,
                     std::uint32_t dumpBit = QT_DUMP_HEADERS)
{
    rw(file, const_cast<void*>(bytes), count, label, dumpBit);
}

void putZeros(QTFile* file, std::uint32_t count, const char* label);

// Version byte and 24-bit flags of a full atom.
inline void putVersionFlags(QTFile* file, std::uint8_t version, std::uint32_t flags, const char* versionLabel,
                            const char* flagsLabel)
{
    put8(file, version, versionLabel);
    std::uint8_t bytes[3] = {static_cast<std::uint8_t>(flags >> 16), static_cast<std::uint8_t>(flags >> 8),
                             static_cast<std::uint8_t>(flags)};
    putBytes(file, bytes, 3, flagsLabel);
}

}  // namespace qtwrite
