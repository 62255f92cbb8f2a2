/*
 * Moves single fields between memory and the stream, big-endian in the file, in the direction the
 * file's mode gives. A field function notes the start position, passes its bytes through transfer,
 * prints a dump line if asked, and then advances the position by the full width even after a
 * failure, so later fields keep their offsets. transfer itself leaves the position alone but
 * relies on it matching the stream's offset when reading; seek sets both together.
 */
#include "qt/dump.h"
#include "qt/field_transfer.h"
#include "qt/records.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

bool isReading(const QTFile* file)
{
    return file->mode != 'w';
}

// Moves n bytes at QTFile::position in the file's direction. A read never
// goes past QTFile::readLimit; what it cannot read stays zero, and the file is
// put back in step with the counted position. A read error is retried and
// its unreadable bytes read as zeros, so the fields after it still parse.
bool transfer(QTFile* file, std::uint8_t* bytes, std::uint32_t n)
{
    if (n == 0) return true;
    // Writes go to the stream's current offset; neither the position nor the read limit is
    // consulted.
    if (!isReading(file)) return std::fwrite(bytes, 1, n, file->file) == n;

    std::memset(bytes, 0, n);
    std::uint32_t allowed = 0;
    // With the limit at 100 and the position at 98, a 4-byte field reads 2 bytes, keeps 2 zeros
    // and answers false. The minimum is taken in 64 bits, before narrowing, so a large remainder
    // is not cut.
    if (file->position < file->readLimit)
        allowed = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, file->readLimit - file->position));
    std::size_t got = allowed ? std::fread(bytes, 1, allowed, file->file) : 0;
    // A short read at the plain end of the file is no error and is not retried.
    const bool failed = got < allowed && std::ferror(file->file);
    if (failed) {
        // The error flag is sticky: left set, it would make a later short read at the end of the
        // file look like an error too.
        std::clearerr(file->file);
        const auto read = static_cast<std::uint32_t>(got);
        // Resumes just behind the bytes that fread delivered.
        got += file->bytes().read(bytes + read, file->position + read, allowed - read);
    }
    // After a clean full read the stream already stands at the next field. After an error its
    // offset is not relied on, even if the retry supplied every byte, so the seek below is still
    // made.
    if (got == n && !failed) return true;
    std::uint64_t next = file->position + n;
    if (next <= static_cast<std::uint64_t>(INT64_MAX)) fseeko(file->file, static_cast<off_t>(next), SEEK_SET);
    return got == n;
}

template <typename T>
void storeBigEndian(T value, std::uint8_t* bytes)
{
    // Most significant byte first: 0x1234 is stored as 12 34.
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
}

template <typename T>
T loadBigEndian(const std::uint8_t* bytes)
{
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | bytes[i]);
    return value;
}

// A null label silences the line whatever the mask says.
bool dumping(const QTFile* file, const char* label, std::uint32_t dumpBit)
{
    return label && (file->dumpMask & dumpBit);
}

// An unsigned field of width sizeof(T), big-endian in the file.
template <typename T>
bool transferUnsigned(QTFile* file, T* value, std::uint8_t* bytes)
{
    // In both directions the buffer ends up with the bytes in file order, which the callers print
    // as hex. A read sets the value even when it fails: if only 12 34 of a 32-bit field can be
    // read, the value is 0x12340000.
    if (!isReading(file)) storeBigEndian(*value, bytes);
    bool ok = transfer(file, bytes, sizeof(T));
    if (isReading(file)) *value = loadBigEndian<T>(bytes);
    return ok;
}

// A real-valued field held in the file as the raw integer Raw (fixed point or
// IEEE double), converted on the way in or out and dumped with 3 decimals.
template <typename Raw, typename ToRaw, typename FromRaw>
bool transferReal(QTFile* file, double* value, const char* label, std::uint32_t dumpBit, const char* kind,
                  ToRaw toRaw, FromRaw fromRaw)
{
    std::uint64_t at = file->position;
    std::uint8_t bytes[sizeof(Raw)];
    Raw raw = isReading(file) ? 0 : toRaw(*value);
    bool ok = transferUnsigned(file, &raw, bytes);
    // Converted back from the raw form on writes too, so the dump shows what the file holds: 0.3
    // written as 8.8 fixed point becomes 76 and shows as 0.297.
    double shown = fromRaw(raw);
    if (isReading(file)) *value = shown;
    if (dumping(file, label, dumpBit))
        dumpline(file, dumpBit, kind, "at %11.0f (%-16s): %10.3f  (%s)\n", static_cast<double>(at), label, shown,
                 hexstr(bytes, sizeof(Raw)));
    file->position += sizeof(Raw);
    return ok;
}

}  // namespace

bool QTFile::seek(std::uint64_t offset)
{
    // Set even if the seek then fails, so the limit check and the dumped offsets follow the
    // requested place.
    position = offset;
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Moves the bytes as they stand, with no change of order; the dump line shows only as many as
// hexstr allows.
bool rw(QTFile* file, void* bytes, std::uint32_t n, const char* label, std::uint32_t dumpBit)
{
    std::uint64_t at = file->position;
    bool ok = transfer(file, static_cast<std::uint8_t*>(bytes), n);
    if (dumping(file, label, dumpBit))
        dumpline(file, dumpBit, "rw", "at %11.0f (%-16s):             (%s)\n", static_cast<double>(at), label,
                 hexstr(bytes, n));
    file->position += n;
    return ok;
}

bool rw8(QTFile* file, std::uint8_t* value, const char* label, std::uint32_t dumpBit)
{
    std::uint64_t at = file->position;
    std::uint8_t bytes[1];
    bool ok = transferUnsigned(file, value, bytes);
    if (dumping(file, label, dumpBit))
        dumpline(file, dumpBit, "rw8", "at %11.0f (%-16s): %10d  (%s)\n", static_cast<double>(at), label, *value,
                 hexstr(bytes, 1));
    file->position += 1;
    return ok;
}

bool rw16be(QTFile* file, std::uint16_t* value, const char* label, std::uint32_t dumpBit)
{
    std::uint64_t at = file->position;
    std::uint8_t bytes[2];
    bool ok = transferUnsigned(file, value, bytes);
    if (dumping(file, label, dumpBit))
        dumpline(file, dumpBit, "rw16be", "at %11.0f (%-16s): %10d  (%s)\n", static_cast<double>(at), label,
                 *value, hexstr(bytes, 2));
    file->position += 2;
    return ok;
}

bool rw32be(QTFile* file, std::uint32_t* value, const char* label, std::uint32_t dumpBit)
{
    std::uint64_t at = file->position;
    // The dump prints this field as signed, 0xFFFFFFFF as -1; the value handed back stays
    // unsigned.
    std::uint8_t bytes[4];
    bool ok = transferUnsigned(file, value, bytes);
    if (dumping(file, label, dumpBit))
        dumpline(file, dumpBit, "rw32be", "at %11.0f (%-16s): %10d  (%s)\n", static_cast<double>(at), label,
                 static_cast<std::int32_t>(*value), hexstr(bytes, 4));
    file->position += 4;
    return ok;
}

bool rw64be(QTFile* file, std::uint64_t* value, const char* label, std::uint32_t dumpBit)
{
    std::uint64_t at = file->position;
    std::uint8_t bytes[8];
    bool ok = transferUnsigned(file, value, bytes);
    // Shown through double, so printed digits above 2^53 may be rounded.
    if (dumping(file, label, dumpBit))
        dumpline(file, dumpBit, "rw64be", "at %11.0f (%-17s): %10.0f  (%s)\n", static_cast<double>(at), label,
                 static_cast<double>(*value), hexstr(bytes, 8));
    file->position += 8;
    return ok;
}

bool rwfix32(QTFile* file, double* value, const char* label, std::uint32_t dumpBit)
{
    return transferReal<std::uint32_t>(file, value, label, dumpBit, "rwfix32", dbltofix32, fix32todbl);
}

bool rwfix16(QTFile* file, double* value, const char* label, std::uint32_t dumpBit)
{
    return transferReal<std::uint16_t>(file, value, label, dumpBit, "rwfix16", dbltofix16, fix16todbl);
}

bool rw64float(QTFile* file, double* value, const char* label, std::uint32_t dumpBit)
{
    // The bit pattern travels as a 64-bit integer and so gets the same byte order as the other
    // fields.
    return transferReal<std::uint64_t>(
        file, value, label, dumpBit, "rw64float", [](double v) { return std::bit_cast<std::uint64_t>(v); },
        [](std::uint64_t raw) { return std::bit_cast<double>(raw); });
}

// Each byte adds its low 7 bits and its top bit announces another: 81 48 gives 1 * 128 + 72 = 200.
// An unreadable byte arrives as zero and ends the size.
std::uint32_t readdescrsz(QTFile* file, const char* label, std::uint32_t dumpBit)
{
    std::uint64_t at = file->position;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t byte = 0;
        // No label, so the single bytes stay out of the dump and the size gets one line.
        rw8(file, &byte, nullptr, dumpBit);
        size = size * 128 + (byte & 0x7F);
        if (!(byte & 0x80)) break;
    }
    if (dumping(file, label, dumpBit))
        dumpline(file, dumpBit, "readdescrsz", "at %11.0f (%-16s): %10d\n", static_cast<double>(at), label,
                 static_cast<std::int32_t>(size));
    return size;
}

// Expects a file in write mode and a size below 2^28, as four bytes carry 28 bits. Without the
// shortest form the size takes four bytes, 5 becoming 80 80 80 05. The answer is the number of
// bytes used.
std::uint32_t writedescrsz(QTFile* file, std::uint32_t size, bool shortest, const char* label,
                           std::uint32_t dumpBit)
{
    std::uint64_t at = file->position;
    std::uint32_t count = 4;
    if (shortest) {
        // The bounds are the most that 7, 14 and 21 bits can hold.
        if (size < 0x80) count = 1;
        else if (size < 0x4000) count = 2;
        else if (size > 0x1FFFFF) count = 4;
        else count = 3;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t shift = 7 * (count - 1 - i);
        std::uint8_t byte = static_cast<std::uint8_t>((size >> shift) & 0x7F);
        // Every byte but the last carries the continuation bit that readdescrsz looks for.
        if (i + 1 < count) byte |= 0x80;
        rw8(file, &byte, nullptr, dumpBit);
    }
    if (dumping(file, label, dumpBit))
        dumpline(file, dumpBit, "writedescrsz", "at %11.0f (%-16s): %10d\n", static_cast<double>(at), label,
                 static_cast<std::int32_t>(size));
    return count;
}

double fix32todbl(std::uint32_t value)
{
    // Unsigned 16.16: 0x00018000 is 1.5, and 0xFFFF0000 is 65535, not -1.
    return value / 65536.0;
}

double fix16todbl(std::uint16_t value)
{
    return value / 256.0;
}

namespace {
// value x scale truncated toward zero to 64 bits; 0 when that is not a number
// in range.
std::uint64_t scaledLowBits(double value, double scale)
{
    double scaled = std::trunc(value * scale);
    // Written as a negated test so that NaN, which fails every comparison, is caught too. It must
    // come before the cast, which is undefined for values out of range.
    if (!(scaled > -9223372036854775808.0 && scaled < 9223372036854775808.0)) return 0;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled));
}
}  // namespace

std::uint32_t dbltofix32(double value)
{
    // Keeps the low 32 bits: -1.0 becomes 0xFFFF0000, and 65536.0 wraps to 0.
    return static_cast<std::uint32_t>(scaledLowBits(value, 65536.0));
}

std::uint16_t dbltofix16(double value)
{
    // Keeps the low 16 bits in the same way: 1.5 becomes 0x0180, 256.0 wraps to 0.
    return static_cast<std::uint16_t>(scaledLowBits(value, 256.0));
}
