/*
 * Turns the bytes of an EXIF block into the plain fields of ExifReader. The search in parse finds
 * the header, clears the record and passes the rest to parseSegment, which settles the byte order
 * and walks IFD 0 first, because that directory holds the offsets of the EXIF and GPS directories.
 * Entries of IFD 0 and the EXIF directory are decoded by TiffBytes::entry and sorted into fields
 * by tag, while GPS entries go to their handler raw. Fields are written as entries are met, so a
 * result of corrupt can leave a partly filled record.
 */
#include "analysers/video/ExifReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The block's bytes with its byte order; every read is checked against the
// length and fails instead of reading past it. Positions count from the
// start of the block, and are 64-bit so that no offset sum can wrap.
class TiffBytes {
public:
    // Offsets stored in the block count from the byte order mark behind the six header bytes, so
    // this is added to each of them: a stored offset of 8 is position 14.
    static constexpr std::uint64_t tiffStart = 6;

    TiffBytes(const std::uint8_t* data, std::uint64_t length, bool intel)
        : m_data(data)
        , m_length(length)
        , m_intel(intel)
    {
    }

    bool fits(std::uint64_t position, std::uint64_t size) const
    {
        // The position is tested first so that the subtraction cannot go below zero. With 20
        // bytes, 4 bytes at position 18 fail because only 2 are left.
        return position <= m_length && size <= m_length - position;
    }
    // Makes no check of its own: the caller has to prove the range with fits or directoryFits
    // before reading through the pointer.
    const std::uint8_t* at(std::uint64_t position) const { return m_data + position; }

    std::uint16_t u16(const std::uint8_t* p) const
    {
        return m_intel ? static_cast<std::uint16_t>(p[0] | p[1] << 8) : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
    }
    std::uint32_t u32(const std::uint8_t* p) const
    {
        // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more
        // shifted by 24 would not fit.
        return m_intel ? (std::uint32_t {p[0]} | std::uint32_t {p[1]} << 8 | std::uint32_t {p[2]} << 16
                             | std::uint32_t {p[3]} << 24)
                       : (std::uint32_t {p[0]} << 24 | std::uint32_t {p[1]} << 16 | std::uint32_t {p[2]} << 8
                             | std::uint32_t {p[3]});
    }
    ExifRational rational(const std::uint8_t* p) const { return {u32(p), u32(p + 4)}; }

    // Whether a directory at `start` fits whole: count, entries, next offset.
    bool directoryFits(std::uint64_t start, std::uint16_t& count) const
    {
        if (!fits(start, 2)) return false;
        count = u16(at(start));
        // The fixed 6 bytes are the 2-byte count and the 4-byte next offset, so a directory of 3
        // entries needs 42 bytes. Once this holds, the entries can be read without another check.
        return fits(start, 6 + 12 * std::uint64_t {count});
    }

    IfdEntry entry(std::uint64_t position) const;

private:
    const std::uint8_t* m_data;
    std::uint64_t m_length;
    bool m_intel;
};

namespace {
// Value types of a directory entry. A code not listed here gets size 0 from valueSize, and its
// entry is dropped.
enum Format : std::uint16_t {
    byteFormat = 1,
    asciiFormat = 2,
    shortFormat = 3,
    longFormat = 4,
    rationalFormat = 5,
    undefinedFormat = 7,
    slongFormat = 9,
    srationalFormat = 10,
};

// Bytes taken by one value, or 0 for a format whose values are not decoded. TiffBytes::entry deals
// with the undefined and signed formats before it asks.
std::uint64_t valueSize(std::uint16_t format)
{
    switch (format) {
    case byteFormat:
    case asciiFormat: return 1;
    case shortFormat: return 2;
    case longFormat: return 4;
    case rationalFormat: return 8;
    default: return 0;
    }
}

bool isRational(std::uint16_t format)
{
    return format == rationalFormat || format == srationalFormat;
}

// An array without a terminator, so its size is the header's six bytes: parse searches for the
// first five, parseSegment insists on all six.
const char exifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

// Fields of IFD 0 and the EXIF IFD.
enum Tag : std::uint16_t {
    bitsPerSampleTag = 258,
    imageDescriptionTag = 270,
    makeTag = 271,
    modelTag = 272,
    orientationTag = 274,
    softwareTag = 305,
    dateTimeTag = 306,
    copyrightTag = 33432,
    exposureTimeTag = 33434,
    fNumberTag = 33437,
    exifIfdTag = 34665,
    exposureProgramTag = 34850,
    gpsIfdTag = 34853,
    isoTag = 34855,
    dateTimeOriginalTag = 36867,
    dateTimeDigitizedTag = 36868,
    shutterSpeedTag = 37377,
    exposureBiasTag = 37380,
    subjectDistanceTag = 37382,
    meteringModeTag = 37383,
    flashTag = 37385,
    focalLengthTag = 37386,
    subSecTimeOriginalTag = 37521,
    imageWidthTag = 40962,
    imageHeightTag = 40963,
    focalPlaneXTag = 41486,
    focalPlaneYTag = 41487,
    focalLength35Tag = 41989,
    lensSpecificationTag = 42034,
    lensMakeTag = 42035,
    lensModelTag = 42036,
};

// Like the helpers below, leaves the field as it was when the entry has another format. When a
// directory repeats a tag, the later usable entry wins.
void takeText(const IfdEntry& entry, std::string& field)
{
    if (entry.format == asciiFormat) field = entry.text;
}

// The empty test matters because an entry with a count of 0 decodes without error and has no first
// value.
void takeShort(const IfdEntry& entry, std::uint16_t& field)
{
    if (entry.format == shortFormat && !entry.shorts.empty()) field = entry.shorts[0];
}

void takeRational(const IfdEntry& entry, double& field)
{
    if (entry.format == rationalFormat && !entry.rationals.empty()) field = entry.rationals[0].value();
}

// Takes a number stored in either width; an entry has one format, so at most one of the two lines
// applies.
void takeLongOrShort(const IfdEntry& entry, std::uint32_t& field)
{
    if (entry.format == longFormat && !entry.longs.empty()) field = entry.longs[0];
    if (entry.format == shortFormat && !entry.shorts.empty()) field = entry.shorts[0];
}
}

double ExifRational::value() const
{
    return denominator == 0 ? 0.0 : static_cast<double>(numerator) / static_cast<double>(denominator);
}

// Decodes the 12 bytes at position: tag, format, count, then a 4-byte field with the values or
// their offset. On failure the returned entry keeps the tag IfdEntry::invalid, which no handler
// has a case for, so a bad entry is skipped and the rest of the directory is still read.
IfdEntry TiffBytes::entry(std::uint64_t position) const
{
    IfdEntry entry;
    if (!fits(position, 12)) return entry;
    const std::uint8_t* p = at(position);
    const std::uint16_t format = u16(p + 2);
    const std::uint32_t count = u32(p + 4);
    const std::uint32_t data = u32(p + 8);
    // These formats keep their tag and raw data word but get no decoded values, so nothing behind
    // the offset has to be checked.
    if (format == undefinedFormat || format == slongFormat || format == srationalFormat) {
        entry.tag = u16(p);
        entry.format = format;
        entry.count = count;
        entry.data = data;
        return entry;
    }
    const std::uint64_t size = valueSize(format);
    if (size == 0) return entry;
    // The size is 64-bit, so the product cannot wrap even for 8-byte values and the largest 32-bit
    // count.
    const std::uint64_t total = size * count;
    const std::uint8_t* values = p + 8;
    // Values of up to 4 bytes lie in the entry itself and larger ones behind the offset: two
    // shorts (4 bytes) are read in place, three (6 bytes) are not.
    if (total > 4) {
        // Checked before anything is allocated for the values.
        if (!fits(tiffStart + data, total)) return entry;
        values = at(tiffStart + data);
    }
    entry.tag = u16(p);
    entry.format = format;
    entry.count = count;
    entry.data = data;
    // Limits what is copied, not what must be present: the declared total has already been
    // checked, and entry.count keeps the declared number.
    const std::uint32_t numbers = std::min(count, IfdEntry::maxValues);
    switch (format) {
    case byteFormat: entry.bytes.assign(values, values + numbers); break;
    case asciiFormat:
        entry.text.assign(reinterpret_cast<const char*>(values), std::min(count, IfdEntry::maxText));
        // The stored count includes the terminator, so six bytes holding "Canon" and a zero become
        // a text of five. Only one zero is removed.
        if (!entry.text.empty() && entry.text.back() == '\0') entry.text.pop_back();
        break;
    case shortFormat:
        for (std::uint32_t i = 0; i < numbers; ++i) entry.shorts.push_back(u16(values + 2 * i));
        break;
    case longFormat:
        for (std::uint32_t i = 0; i < numbers; ++i) entry.longs.push_back(u32(values + 4 * i));
        break;
    case rationalFormat:
        for (std::uint32_t i = 0; i < numbers; ++i) entry.rationals.push_back(rational(values + 8 * i));
        break;
    default: break;
    }
    return entry;
}

void ExifReader::clear()
{
    // The member initialisers are the cleared record.
    *this = ExifReader();
}

// The size is tested before it is narrowed to 32 bits, which would otherwise cut it silently. A
// buffer refused here leaves the record untouched.
int ExifReader::parse(const std::string& bytes)
{
    if (bytes.size() > UINT32_MAX) return noData;
    return parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
}

// The first match decides: its result is returned even when it is an error, and later matches are
// not tried. The record is cleared only at a match, so a buffer without one leaves the old values
// in place.
int ExifReader::parse(const std::uint8_t* data, std::uint32_t length)
{
    if (data == nullptr || length < 5) return noData;
    // The bound keeps five bytes readable at each position compared.
    for (std::uint32_t i = 0; i + 4 < length; ++i) {
        if (std::memcmp(data + i, exifHeader, 5) != 0) continue;
        clear();
        return parseSegment(data + i, length - i);
    }
    return noExifHeader;
}

int ExifReader::parseSegment(const std::uint8_t* block, std::uint32_t length)
{
    if (block == nullptr || length < 6 || std::memcmp(block, exifHeader, 6) != 0) return noExifHeader;
    const std::uint64_t start = TiffBytes::tiffStart;
    // The TIFF header takes 8 bytes: byte order mark, the number 42 and the offset of IFD 0. This
    // check covers the unchecked reads of them below.
    if (start + 8 > length) return corrupt;
    if (block[6] == 'I' && block[7] == 'I')
        intelByteOrder = true;
    else if (block[6] == 'M' && block[7] == 'M')
        intelByteOrder = false;
    else
        return unknownByteOrder;
    const TiffBytes tiff(block, length, intelByteOrder);
    // Also confirms the byte order: 42 read in the wrong order gives 10752.
    if (tiff.u16(tiff.at(start + 2)) != 42) return corrupt;

    const std::uint64_t ifd0 = start + tiff.u32(tiff.at(start + 4));
    std::uint16_t count = 0;
    if (!tiff.directoryFits(ifd0, count)) return corrupt;
    std::uint64_t exifOffset = 0;
    std::uint64_t gpsOffset = 0;
    // Separate flags tell a missing pointer from one whose stored offset is 0.
    bool hasExif = false;
    bool hasGps = false;
    for (std::uint16_t i = 0; i < count; ++i)
        handleIfd0(tiff.entry(ifd0 + 2 + 12 * std::uint64_t {i}), exifOffset, hasExif, gpsOffset, hasGps);

    // A pointer that leads outside the block is ignored, whereas a directory that begins inside it
    // but does not fit makes the block corrupt.
    if (hasExif && tiff.fits(start + exifOffset, 4)) {
        const std::uint64_t exif = start + exifOffset;
        if (!tiff.directoryFits(exif, count)) return corrupt;
        for (std::uint16_t i = 0; i < count; ++i) handleExif(tiff.entry(exif + 2 + 12 * std::uint64_t {i}));
    }

    // Without a reachable GPS directory the parse still succeeds with what was read so far.
    if (!hasGps || !tiff.fits(start + gpsOffset, 4)) return parsed;
    const std::uint64_t gps = start + gpsOffset;
    if (!tiff.directoryFits(gps, count)) return corrupt;
    for (std::uint16_t i = 0; i < count; ++i) {
        // The entry is read by hand because handleGps needs the value field as raw bytes: a
        // reference is its first byte, whatever the byte order. directoryFits has already covered
        // these 12 bytes.
        const std::uint8_t* p = tiff.at(gps + 2 + 12 * std::uint64_t {i});
        handleGps(tiff.u16(p), tiff.u16(p + 2), tiff.u32(p + 4), tiff.u32(p + 8), p + 8, tiff);
    }
    return parsed;
}

// Stores the fields of IFD 0 and reports the two directory pointers through the reference
// parameters. The offsets are passed on as stored; parseSegment adds the TIFF start and checks
// them.
void ExifReader::handleIfd0(const IfdEntry& entry, std::uint64_t& exifOffset, bool& hasExif,
    std::uint64_t& gpsOffset, bool& hasGps)
{
    switch (entry.tag) {
    case imageDescriptionTag: takeText(entry, imageDescription); break;
    case makeTag: takeText(entry, make); break;
    case modelTag: takeText(entry, model); break;
    case orientationTag: takeShort(entry, orientation); break;
    case bitsPerSampleTag: takeShort(entry, bitsPerSample); break;
    case softwareTag: takeText(entry, software); break;
    case dateTimeTag: takeText(entry, dateTime); break;
    case copyrightTag: takeText(entry, rightsNotice); break;
    case exifIfdTag:
        exifOffset = entry.data;
        hasExif = true;
        break;
    case gpsIfdTag:
        gpsOffset = entry.data;
        hasGps = true;
        break;
    default: break;
    }
}

void ExifReader::handleExif(const IfdEntry& entry)
{
    switch (entry.tag) {
    case dateTimeOriginalTag: takeText(entry, dateTimeOriginal); break;
    case dateTimeDigitizedTag: takeText(entry, dateTimeDigitized); break;
    case subSecTimeOriginalTag: takeText(entry, subSecTimeOriginal); break;
    case exposureTimeTag: takeRational(entry, exposureTime); break;
    case fNumberTag: takeRational(entry, fNumber); break;
    case exposureProgramTag: takeShort(entry, exposureProgram); break;
    case isoTag: takeShort(entry, isoSpeedRatings); break;
    case shutterSpeedTag: takeRational(entry, shutterSpeedValue); break;
    case exposureBiasTag: takeRational(entry, exposureBiasValue); break;
    case subjectDistanceTag: takeRational(entry, subjectDistance); break;
    case focalLengthTag: takeRational(entry, focalLength); break;
    case focalLength35Tag: takeShort(entry, focalLengthIn35mm); break;
    case flashTag:
        if (entry.format == shortFormat && !entry.shorts.empty()) {
            // One number packs three fields: bit 0, bits 1 to 2 and bits 3 to 4. A value of 25
            // (binary 11001) gives fired 1, returned light 0 and mode 3.
            const std::uint16_t flash = entry.shorts[0];
            flashFired = flash & 1;
            flashReturnedLight = (flash >> 1) & 3;
            flashMode = (flash >> 3) & 3;
        }
        break;
    case meteringModeTag: takeShort(entry, meteringMode); break;
    case imageWidthTag: takeLongOrShort(entry, imageWidth); break;
    case imageHeightTag: takeLongOrShort(entry, imageHeight); break;
    case lensSpecificationTag:
        if (entry.format == rationalFormat) {
            // The order of the pointers is the order of the values in the entry. With fewer than
            // four values the remaining fields keep what they had.
            double* const fields[] = {&lensFocalLengthMin, &lensFocalLengthMax, &lensFNumberAtMinFocal,
                &lensFNumberAtMaxFocal};
            for (std::size_t i = 0; i < entry.rationals.size() && i < 4; ++i) *fields[i] = entry.rationals[i].value();
        }
        break;
    case focalPlaneXTag: takeRational(entry, focalPlaneXResolution); break;
    case focalPlaneYTag: takeRational(entry, focalPlaneYResolution); break;
    case lensMakeTag: takeText(entry, lensMake); break;
    case lensModelTag: takeText(entry, lensModel); break;
    default: break;
    }
}

namespace {
// Degrees, minutes and seconds at `position`, when all three lie in the bytes.
bool readCoordinate(const TiffBytes& tiff, std::uint16_t format, std::uint32_t count, std::uint32_t data,
    double (&parts)[3])
{
    const std::uint64_t position = TiffBytes::tiffStart + data;
    // The three rationals take 24 bytes, which never fit in the entry, so data is always an offset
    // here.
    if (!isRational(format) || count != 3 || !tiff.fits(position, 24)) return false;
    for (int i = 0; i < 3; ++i) parts[i] = tiff.rational(tiff.at(position + 8 * i)).value();
    return true;
}

// Leaves value alone when it returns false, so a caller can pass the field itself.
bool readOneRational(const TiffBytes& tiff, std::uint16_t format, std::uint32_t data, double& value)
{
    const std::uint64_t position = TiffBytes::tiffStart + data;
    if (!isRational(format) || !tiff.fits(position, 8)) return false;
    value = tiff.rational(tiff.at(position)).value();
    return true;
}

// A reference letter ('?' for 0); the letter for south or west turns the
// coordinate read before it negative (one read after it is signed then).
void takeDirection(std::uint8_t byte, char negative, char& direction, double& coordinate)
{
    direction = byte == 0 ? '?' : static_cast<char>(byte);
    if (direction == negative) coordinate = -coordinate;
}

// The three parts are stored without a sign and only the combined coordinate carries it: 48, 30
// and 36 give 48 + 0.5 + 0.01 = 48.51, or -48.51 when negative is set.
void takeCoordinate(const double (&parts)[3], bool negative, double& degrees, double& minutes, double& seconds,
    double& coordinate)
{
    degrees = parts[0];
    minutes = parts[1];
    seconds = parts[2];
    coordinate = parts[0] + parts[1] / 60 + parts[2] / 3600;
    if (negative) coordinate = -coordinate;
}
}

// References and values may come in either order. A value is signed at once if its reference is
// already known; otherwise the reference changes the sign of the stored value when it arrives.
void ExifReader::handleGps(std::uint16_t tag, std::uint16_t format, std::uint32_t count, std::uint32_t data,
    const std::uint8_t* valueField, const TiffBytes& tiff)
{
    double parts[3] = {};
    switch (tag) {
    case 1: takeDirection(valueField[0], 'S', gpsLatDirection, gpsLatitude); break;
    case 2:
        if (readCoordinate(tiff, format, count, data, parts))
            takeCoordinate(parts, gpsLatDirection == 'S', gpsLatDegrees, gpsLatMinutes, gpsLatSeconds, gpsLatitude);
        break;
    case 3: takeDirection(valueField[0], 'W', gpsLonDirection, gpsLongitude); break;
    case 4:
        if (readCoordinate(tiff, format, count, data, parts))
            takeCoordinate(parts, gpsLonDirection == 'W', gpsLonDegrees, gpsLonMinutes, gpsLonSeconds, gpsLongitude);
        break;
    case 5:
        gpsAltitudeRef = static_cast<std::int8_t>(valueField[0]);
        if (gpsAltitudeRef == 1) gpsAltitude = -gpsAltitude;
        break;
    case 6:
        // The sign is changed only after a successful read; otherwise an unreadable entry would
        // flip the altitude already stored.
        if (readOneRational(tiff, format, data, gpsAltitude) && gpsAltitudeRef == 1) gpsAltitude = -gpsAltitude;
        break;
    case 11: readOneRational(tiff, format, data, gpsDop); break;
    default: break;
    }
}
