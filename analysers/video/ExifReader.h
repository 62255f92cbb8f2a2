#pragma once
// Camera metadata of an EXIF block ("Exif" 00 00 and a TIFF structure) in any
// byte buffer, read into plain fields. Every read is checked against the
// bytes given; offsets from the block are never trusted.

#include <cstdint>
#include <string>
#include <vector>

class TiffBytes;

struct ExifRational {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    // numerator / denominator; 0.0 for a zero denominator.
    double value() const;
};

// One decoded 12-byte directory entry. Texts longer than maxText bytes are
// cut there and at most maxValues numbers are decoded: no field needs more,
// and a hostile directory cannot make every entry copy the whole buffer.
struct IfdEntry {
    static constexpr std::uint16_t invalid = 0xFF;
    static constexpr std::uint32_t maxText = 0x10000;
    static constexpr std::uint32_t maxValues = 4;

    std::uint16_t tag = invalid;
    std::uint16_t format = invalid;
    std::uint32_t data = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> bytes;
    std::string text;
    std::vector<std::uint16_t> shorts;
    std::vector<std::uint32_t> longs;
    std::vector<ExifRational> rationals;
};

class ExifReader {
public:
    enum Result : int {
        parsed = 0,
        noData = 1982,
        noExifHeader = 1983,
        unknownByteOrder = 1984,
        corrupt = 1985,
    };

    ExifReader() = default;

    // Finds "Exif" 00 anywhere in the bytes, clears the record and parses
    // the block there.
    int parse(const std::string& bytes);
    int parse(const std::uint8_t* data, std::uint32_t length);
    // Parses a block that begins with "Exif" 00 00; the record is not cleared.
    int parseSegment(const std::uint8_t* block, std::uint32_t length);
    void clear();

    bool intelByteOrder = false;
    std::string imageDescription;
    std::string make;
    std::string model;
    std::uint16_t orientation = 0;
    std::uint16_t bitsPerSample = 0;
    std::string software;
    std::string dateTime;
    std::string dateTimeOriginal;
    std::string dateTimeDigitized;
    std::string subSecTimeOriginal;
    std::string rightsNotice;
    double exposureTime = 0;
    double fNumber = 0;
    std::uint16_t exposureProgram = 0;
    std::uint16_t isoSpeedRatings = 0;
    double shutterSpeedValue = 0;
    double exposureBiasValue = 0;
    double subjectDistance = 0;
    double focalLength = 0;
    std::uint16_t focalLengthIn35mm = 0;
    std::uint8_t flashFired = 0;
    std::uint16_t flashReturnedLight = 0;
    std::uint16_t flashMode = 0;
    std::uint16_t meteringMode = 0;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    double gpsLatitude = 0;
    double gpsLongitude = 0;
    double gpsAltitude = 0;
    std::int8_t gpsAltitudeRef = 0;
    double gpsDop = 0;
    double gpsLatDegrees = 0;
    double gpsLatMinutes = 0;
    double gpsLatSeconds = 0;
    char gpsLatDirection = '?';
    double gpsLonDegrees = 0;
    double gpsLonMinutes = 0;
    double gpsLonSeconds = 0;
    char gpsLonDirection = '?';
    double lensFNumberAtMinFocal = 0;
    double lensFNumberAtMaxFocal = 0;
    double lensFocalLengthMin = 0;
    double lensFocalLengthMax = 0;
    double focalPlaneXResolution = 0;
    double focalPlaneYResolution = 0;
    std::string lensMake;
    std::string lensModel;

private:
    void handleIfd0(const IfdEntry& entry, std::uint64_t& exifOffset, bool& hasExif, std::uint64_t& gpsOffset,
        bool& hasGps);
    void handleExif(const IfdEntry& entry);
    void handleGps(std::uint16_t tag, std::uint16_t format, std::uint32_t count, std::uint32_t data,
        const std::uint8_t* valueField, const TiffBytes& tiff);
};
